// POSIX: the system folders, devices and user settings of Free Pascal that builds may use.
#include "compile/build_confinement.h"

#include "os/files.h"
#include "os/paths.h"

namespace relay {

TStringList PlatformSystemReadFolders() {
  return {"/usr", "/lib", "/lib32", "/lib64", "/bin", "/sbin", "/etc", "/opt"};
}

TStringList PlatformDeviceFiles() { return {"/dev/null", "/dev/zero", "/dev/urandom"}; }

TStringList PlatformUserCompilerFiles() {
  std::string home = GetEnv("HOME");
  if (home.empty()) return {};
  return {JoinPath(home, ".fpc.cfg")};
}

}  // namespace relay
