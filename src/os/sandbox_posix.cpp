// POSIX: Landlock and namespaces, as far as the running kernel has them; new namespaces
// through the clone system call, which glibc offers only with a separate stack.
#include "os/sandbox.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "os/sandbox_posix.h"

namespace relay {

TConfineSupport ProbeConfinement() {
  TConfineSupport support;
  support.LandlockAbi = LandlockAbi();
  support.Namespaces = NamespacesAvailable();
  return support;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

pid_t ForkIntoNamespaces() {
  // A null stack makes clone share the caller's stack copy-on-write, exactly as fork does.
  // The user namespace comes first in the kernel's order, which is what lets an unprivileged
  // user ask for the others. The child is never mapped to a user inside: it keeps the
  // connector's rights on files, and holds no capability once it has exec'd. Its own IPC
  // namespace keeps the user's SysV shared memory, semaphores and message queues out of its
  // sight; its own UTS namespace lets nothing it does rename the machine.
  const unsigned long flags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | SIGCHLD;
  return static_cast<pid_t>(syscall(SYS_clone, flags, nullptr, nullptr, nullptr, nullptr));
}

bool NamespacesAvailable() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    pid_t pid = ForkIntoNamespaces();
    if (pid == 0) _exit(0);
    if (pid < 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    available = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  });
  return available;
}

bool RunningAsAdministrator() { return geteuid() == 0; }

}  // namespace relay
