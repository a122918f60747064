// The POSIX profile folder: HOME, shown as "~".
#include "build/profile_path.h"

namespace relay {

TProfileAlias ProfileFolderAlias() { return {"HOME", "~"}; }

}  // namespace relay
