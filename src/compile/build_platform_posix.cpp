// What building is like on POSIX: Free Pascal's system folders, devices and user settings;
// programs started by path with only the variables a compiler needs; Linux's argument limit;
// HOME shown as "~".
#include "compile/build_confinement.h"
#include "compile/command_line_fit.h"
#include "compile/diagnostics.h"
#include "os/files.h"
#include "os/paths.h"

namespace relay {

TStringList PlatformSystemReadFolders() {
  return {"/usr", "/lib", "/lib32", "/lib64", "/bin", "/sbin", "/etc", "/opt"};
}

TStringList PlatformDeviceFiles() {
  return {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/tty"};
}

TStringList PlatformUserCompilerFiles() {
  std::string home = GetEnv("HOME");
  if (home.empty()) return {};
  return {JoinPath(home, ".fpc.cfg")};
}

bool PlatformHoldsBuildsToFolders() { return true; }

TStringList PlatformSharedHomeFolders() {
  std::string home = GetEnv("HOME");
  if (home.empty()) return {};
  return {home, JoinPath(home, ".local")};
}

// A PATH search skips the current folder, and programs are started by path anyway.
TStringList PlatformBuildVariables() { return {}; }

bool PlatformMinimalEnvironment() { return true; }

// The longest single argument Linux accepts stands for the whole line.
size_t CommandLineLimit() { return 131072; }

TProfileAlias ProfileFolderAlias() { return {"HOME", "~"}; }

}  // namespace relay
