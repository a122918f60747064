// The POSIX profile folder: HOME, shown as "~".
#include "compile/profile_path.h"

namespace relay {

TProfileAlias ProfileFolderAlias() { return {"HOME", "~"}; }

}  // namespace relay
