// Windows: builds must not find programs in the project's folder by name, and keep the
// installation's environment, which MSBuild and the Delphi compilers need.
#include "compile/build_environment.h"

namespace relay {

TStringList PlatformBuildVariables() { return {"NoDefaultCurrentDirectoryInExePath=1"}; }

bool PlatformMinimalEnvironment() { return false; }

}  // namespace relay
