// Windows administrator check through the shell.
#include "app/admin_rights.h"

#include "base/win_support.h"

#include <shlobj.h>

namespace relay {

bool RunningAsAdministrator() { return IsUserAnAdmin() != FALSE; }

}  // namespace relay
