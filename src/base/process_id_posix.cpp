// This process's id on POSIX.
#include "base/process_id.h"

#include <unistd.h>

namespace relay {

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace relay
