// POSIX: programs are started by path, and a PATH search never looks in the current folder.
#include "compile/build_environment.h"

namespace relay {

TStringList PlatformBuildVariables() { return {}; }

}  // namespace relay
