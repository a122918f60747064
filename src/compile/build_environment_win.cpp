// Windows: builds must not find programs in the project's folder by name.
#include "compile/build_environment.h"

namespace relay {

TStringList PlatformBuildVariables() { return {"NoDefaultCurrentDirectoryInExePath=1"}; }

}  // namespace relay
