// Windows: files are not confined by folder; the job object and the token do the confining.
#include "compile/build_confinement.h"

namespace relay {

TStringList PlatformSystemReadFolders() { return {}; }

TStringList PlatformDeviceFiles() { return {}; }

TStringList PlatformUserCompilerFiles() { return {}; }

}  // namespace relay
