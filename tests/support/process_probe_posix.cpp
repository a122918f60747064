// POSIX process probes for the tests.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "support/process_probe.h"

extern char** environ;

namespace relay::test {

int64_t CurrentProcessId() { return getpid(); }

int64_t StartDetachedProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

// A zombie still answers kill(pid, 0): "ended" here also means "reaped".
bool ProcessEnded(int64_t pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool StartNewSession() { return setsid() >= 0; }

}  // namespace relay::test
