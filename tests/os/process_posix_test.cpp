// The POSIX process runner: signals, descendants that leave the group, descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/errors.h"
#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/posix_support.h"
#include "os/process.h"
#include "os/process_children.h"
#include "support/process_probe.h"
#include "support/test_support.h"

namespace relay {

RELAY_CHILD_MODE(proc_raise) {
  signal(std::atoi(argv[1]), SIG_DFL);
  raise(std::atoi(argv[1]));
  return 0;
}

// Prints every descriptor above standard error that is open.
RELAY_CHILD_MODE(proc_fds) {
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) std::printf("%d\n", fd);
  return 0;
}

// PIDFILE: starts a middle process that starts a session leader and exits, then exits too:
// the classic double start of a background daemon.
RELAY_CHILD_MODE(proc_daemonize) {
  if (test::StartDetachedProcess({test::TestExecutable(), "--child=proc_parent", argv[1], "exit", "setsid"}) < 0)
    return 6;
  return test::WaitForFile(argv[1]) ? 0 : 7;
}

// Whether this process can reach a controlling terminal.
bool ReachesATerminal() {
  ScopedFd tty(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  return tty.Valid();
}

RELAY_CHILD_MODE(proc_tty) {
  std::printf(ReachesATerminal() ? "terminal reachable\n" : "no terminal\n");
  return 0;
}

// LOG: from a process that has a terminal, runs proc_tty with its output in LOG.
RELAY_CHILD_MODE(proc_run_tty) {
  if (!ReachesATerminal()) return 3;
  const std::string log = argv[1];
  RunProcess(test::TestExecutable(), test::ChildArgs("proc_tty", {}), ExtractFileDir(log), nullptr, log, 60000);
  return 0;
}

namespace {

using test::ChildArgs;
using test::TempDir;
using test::TestExecutable;

constexpr int64_t kLongMs = 120000;

class ProcessPosixTest : public ::testing::Test {
protected:
  TRunResult Run(const std::string& mode, const TStringList& args, int64_t timeoutMs = kLongMs) {
    return RunProcess(TestExecutable(), ChildArgs(mode, args), Dir.Path(), nullptr, Dir.File("out.log"), timeoutMs);
  }
  TempDir Dir;
};

TEST_F(ProcessPosixTest, ASignalWeDidNotSendGives128PlusTheSignal) {
  for (int sig : {SIGTERM, SIGKILL, SIGSEGV}) EXPECT_EQ(Run("proc_raise", {std::to_string(sig)}).ExitCode, 128 + sig);
}

TEST_F(ProcessPosixTest, ASessionLeaderGrandchildIsEnded) {
  struct TCase {
    const char* Description;
    const char* Mode;
    TStringList Args;
    int64_t Limit;
  };
  const std::string pidFile = Dir.File("grandchild.pid");
  const TCase cases[] = {
      {"child returns", "proc_parent", {pidFile, "exit", "setsid"}, kLongMs},
      {"limit runs out", "proc_parent", {pidFile, "stay", "setsid"}, 5000},
      {"daemon started through a middle process", "proc_daemonize", {pidFile}, kLongMs},
  };
  for (const TCase& c : cases) {
    DeleteFileAt(pidFile);
    TRunResult r = Run(c.Mode, c.Args, c.Limit);
    EXPECT_EQ(r.TimedOut, c.Limit != kLongMs) << c.Description;
    int64_t pid = test::ReadPidFile(pidFile);
    ASSERT_GT(pid, 0) << c.Description;
    EXPECT_TRUE(test::ProcessEnded(pid)) << c.Description;
  }
}

TEST_F(ProcessPosixTest, ChildrenStartedEarlierAreLeftToTheirOwner) {
  std::string pidFile = Dir.File("earlier.pid");
  int64_t earlier = test::StartDetachedProcess({TestExecutable(), "--child=proc_sleeper", pidFile});
  ASSERT_GT(earlier, 0);
  ASSERT_TRUE(test::WaitForFile(pidFile));
  TRunResult r = Run("proc_exit", {"0"});
  EXPECT_EQ(r.ExitCode, 0);
  // Still running, and still ours to end and reap.
  EXPECT_EQ(kill(static_cast<pid_t>(earlier), 0), 0);
  kill(static_cast<pid_t>(earlier), SIGKILL);
  EXPECT_EQ(waitpid(static_cast<pid_t>(earlier), nullptr, 0), earlier);
}

TEST_F(ProcessPosixTest, NoDescriptorOfOursReachesTheChild) {
  // Opened the careless way, as a library might.
  ScopedFd leaky(open(Dir.Write("leak.txt", "x").c_str(), O_RDONLY));
  ASSERT_TRUE(leaky.Valid());
  TRunResult r = Run("proc_fds", {});
  leaky.Reset();
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(Dir.File("out.log")), "");
}

// The terminal the connector runs in is its user's: a build that could write to it could
// show the user anything, and one that could read it would see what the user types.
TEST_F(ProcessPosixTest, TheTreeHasNoControllingTerminal) {
  ScopedFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.Valid());
  ASSERT_EQ(grantpt(master.Get()), 0);
  ASSERT_EQ(unlockpt(master.Get()), 0);
  const std::string terminal = ptsname(master.Get());
  const std::string self = TestExecutable(), log = Dir.File("tty.log");
  const std::string mode = "--child=proc_run_tty";
  pid_t pid = fork();
  if (pid == 0) {
    // The runner's process gets the terminal as its controlling one, as a connector started
    // from a console has it.
    setsid();
    int tty = open(terminal.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(4);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    execl(self.c_str(), self.c_str(), mode.c_str(), log.c_str(), static_cast<char*>(nullptr));
    _exit(5);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the runner had no terminal to start with";
  EXPECT_EQ(ReadFileBytes(log), "no terminal\n");
}

TEST_F(ProcessPosixTest, TheProgramIsNeverSearchedOnPath) {
  EXPECT_THROW(RunProcess("ls", {}, Dir.Path(), nullptr, Dir.File("out.log"), kLongMs), ERelayError);
}

// A connector kept to one core (taskset, a container's cpuset) must not start a thread for every
// processor of the machine.
TEST(UsableProcessors, FollowTheCoresThisProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned kept = UsableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(UsableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&before)));
}

}  // namespace
}  // namespace relay
