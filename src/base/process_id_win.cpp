// This process's id on Windows.
#include "base/process_id.h"

#include "base/win_support.h"

namespace relay {

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace relay
