// The Windows profile folder: USERPROFILE, shown by its variable name.
#include "compile/profile_path.h"

namespace relay {

TProfileAlias ProfileFolderAlias() { return {"USERPROFILE", "%USERPROFILE%"}; }

}  // namespace relay
