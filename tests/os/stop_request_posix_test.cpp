// Stop signals on POSIX, in a child of the test program: a SIGHUP that was ignored when the
// program started stays ignored, one that was not still stops it.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/posix_support.h"
#include "os/stop_request.h"
#include "support/test_support.h"

namespace relay {
namespace {

// Installs the handlers, says so with "r", then waits for one byte on standard input and
// answers "s" when a stop was asked for by then, "g" when it is still going. Ends with 0
// after the first stop (a second one ends it with 128 + the signal), 3 when none came.
RELAY_CHILD_MODE(stop_signals) {
  InstallStopHandlers();
  if (write(STDOUT_FILENO, "r", 1) != 1) return 2;
  char byte = 0;
  // The byte comes after the signal, and a handled signal's handler has run by the time the
  // read returns; waiting for the byte keeps the child alive while the parent writes it.
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  if (write(STDOUT_FILENO, StopRequested() ? "s" : "g", 1) != 1) return 2;
  for (int i = 0; i < 600 && !StopRequested(); ++i) SleepUnlessStopped(100);
  return StopRequested() ? 0 : 3;
}

struct TChild {
  pid_t Pid = -1;
  ScopedFd Input{-1};
  ScopedFd Output{-1};
};

// Starts the child mode with SIGHUP ignored or at its default, whatever this process has.
TChild StartChild(bool ignoreHangup) {
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return {};
  std::string exe = test::TestExecutable();
  pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    signal(SIGHUP, ignoreHangup ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    execl(exe.c_str(), exe.c_str(), "--child=stop_signals", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  return {pid, ScopedFd(input[1]), ScopedFd(output[0])};
}

char ReadByte(const ScopedFd& fd) {
  char byte = 0;
  return read(fd.Get(), &byte, 1) == 1 ? byte : '?';
}

TEST(StopSignalsPosix, AnIgnoredHangupStaysIgnoredAndAnotherStillStops) {
  struct Case {
    bool IgnoredAtStart;
    char AfterHangup;  // "g": still going, "s": stopped
  } cases[] = {{true, 'g'}, {false, 's'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.IgnoredAtStart ? "ignored at start" : "default at start");
    TChild child = StartChild(c.IgnoredAtStart);
    ASSERT_GT(child.Pid, 0);
    ASSERT_EQ(ReadByte(child.Output), 'r');
    ASSERT_EQ(kill(child.Pid, SIGHUP), 0);
    ASSERT_EQ(write(child.Input.Get(), "x", 1), 1);
    EXPECT_EQ(ReadByte(child.Output), c.AfterHangup);
    // Still running after the hangup: SIGTERM is then its first stop, and a clean one.
    if (c.AfterHangup == 'g') kill(child.Pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace relay
