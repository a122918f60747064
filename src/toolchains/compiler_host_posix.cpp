// POSIX facts for the compiler search: file names, PATH, a temporary folder of our own; no
// registry, so no Delphi installation is registered here.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "toolchains/compiler_host_posix.h"
#include "toolchains/compiler_set.h"
#include "toolchains/delphi_install.h"

namespace relay {

std::string FpcExeName() { return "fpc"; }

char PathListSeparator() { return ':'; }

std::string OsDescription() {
  utsname names{};
  std::string system = uname(&names) == 0 ? names.sysname : "POSIX";
  return system + (sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)");
}

// $TMPDIR is the user's own choice. Without it we do not write into the shared /tmp, where
// another user could have planted a link under the file's fixed name, but into a folder of
// our own that nobody else can enter.
std::string TempFolder() {
  std::string chosen = GetEnv("TMPDIR");
  if (!chosen.empty()) return IncludeTrailingDelim(chosen);
  return PrivateTempFolderIn("/tmp");
}

std::string PrivateTempFolderIn(const std::string& base) {
  std::string folder = IncludeTrailingDelim(base) + "brimtallow-relay-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw ERelayError(Format("Cannot create the temporary folder %s (error %d)", folder.c_str(), errno));
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0)
    throw ERelayError(Format("Cannot use the temporary folder %s (error %d)", folder.c_str(), errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
    throw ERelayError(Format("The temporary folder %s belongs to another user.", folder.c_str()));
  if ((st.st_mode & 077) != 0)
    throw ERelayError(Format("The temporary folder %s is open to other users.", folder.c_str()));
  return folder + "/";
}

void AddRegistryRootsUnder(const std::string& /*subKey*/, TStringList& /*roots*/) {}

}  // namespace relay
