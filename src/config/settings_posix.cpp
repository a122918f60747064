// POSIX settings folders (XDG base directories) and owner-only settings files.
#include "config/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/posix_support.h"

namespace relay {

namespace {
// An XDG folder from its variable, or the given folder under HOME when the variable is
// unset or empty.
std::string XdgFolder(const char* variable, const char* underHome) {
  std::string value = GetEnv(variable);
  if (!value.empty()) return value;
  std::string home = GetEnv("HOME");
  return home.empty() ? std::string() : JoinPath(home, underHome);
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

std::string_view SettingsLineBreak() { return "\n"; }

std::string UserConfigRoot() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserCacheRoot() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

bool CreateSettingsFolder(std::string_view folder) {
  if (folder.empty()) return false;
  // Each missing folder from the top down, so only the ones made here get mode 0700.
  std::string path = FullPath(folder);
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(path);
}

bool WriteSettingsFile(std::string_view path, std::string_view bytes) {
  std::string target(path);
  std::string temp = target + ".new";
  unlink(temp.c_str());  // a leftover of an interrupted write, or a link planted there
  ScopedFd file(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.Valid()) return false;
  bool ok = fchmod(file.Get(), 0600) == 0 && WriteAll(file.Get(), bytes) && fsync(file.Get()) == 0;
  ok = file.Close() && ok;
  if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace relay
