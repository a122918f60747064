// What building is like on Windows: files are not confined by folder (the job object and the
// token do the confining); builds keep the installation's environment, which MSBuild and the
// Delphi compilers need, but never find programs in the project's folder by name;
// CreateProcess's line limit; USERPROFILE shown by its variable name.
#include "compile/build_confinement.h"
#include "compile/command_line_fit.h"
#include "compile/diagnostics.h"

namespace relay {

TStringList PlatformSystemReadFolders() { return {}; }

TStringList PlatformDeviceFiles() { return {}; }

TStringList PlatformUserCompilerFiles() { return {}; }

bool PlatformHoldsBuildsToFolders() { return false; }

TStringList PlatformSharedHomeFolders() { return {}; }

TStringList PlatformBuildVariables() { return {"NoDefaultCurrentDirectoryInExePath=1"}; }

bool PlatformMinimalEnvironment() { return false; }

// At most 32,767 characters, the terminating null included.
size_t CommandLineLimit() { return 32767; }

TProfileAlias ProfileFolderAlias() { return {"USERPROFILE", "%USERPROFILE%"}; }

}  // namespace relay
