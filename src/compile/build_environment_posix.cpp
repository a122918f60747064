// POSIX: programs are started by path, and builds get only the variables a compiler needs.
#include "compile/build_environment.h"

namespace relay {

TStringList PlatformBuildVariables() { return {}; }

bool PlatformMinimalEnvironment() { return true; }

}  // namespace relay
