// POSIX side of the fake compiler: /proc/self/exe, environ and posix_spawn.
#include <spawn.h>
#include <unistd.h>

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

}  // namespace fake
