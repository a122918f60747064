// POSIX administrator check: the effective user id of root.
#include "app/admin_rights.h"

#include <unistd.h>

namespace relay {

bool RunningAsAdministrator() { return geteuid() == 0; }

}  // namespace relay
