// POSIX side of the fake compiler: /proc/self/exe, environ, posix_spawn, pipes and sockets.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <climits>

#include "fake_platform.h"

// Gives the fake compiler its arguments, path, process id and environment, and starts a second
// copy from the path SelfPath reads.
extern char** environ;

namespace fake {

std::vector<std::string> CommandLineArgs(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string SelfPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating zero, so its count sets the length; a failure gives an empty
  // string.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

bool StartSelf(const std::vector<std::string>& args) {
  std::string self = SelfPath();
  std::vector<char*> argv;
  argv.push_back(self.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The new process id is dropped, since nobody waits for the copy.
  return posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Never closed: it stays a socket in the folder for as long as this program runs.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
}

bool MakeJunction(const std::string&, const std::string&) { return false; }

}  // namespace fake
