// POSIX process runner: a process group and a subreaper hold the tree that is killed and reaped.
#include "os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "os/files.h"
#include "os/posix_support.h"
#include "os/sandbox_posix.h"
#include "os/stop_request.h"

extern char** environ;

namespace relay {

namespace {

// Orphans of the tree are re-parented to the nearest subreaper instead of init, so the
// connector can still find and end a grandchild that left the child's process group.
void BecomeSubreaperOnce() {
  static std::once_flag once;
  std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

// A descriptor numbered 3 or above: dup2 onto 0, 1 or 2 in the child must really copy it,
// and dup2 of a descriptor onto itself would keep its close-on-exec flag.
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  ScopedFd low(fd);
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// NULL-terminated arrays of C strings that stay valid while the object lives.
class CStringArray {
public:
  explicit CStringArray(TStringList strings) : FStrings(std::move(strings)) {
    for (std::string& s : FStrings) FPointers.push_back(s.data());
    FPointers.push_back(nullptr);
  }
  char** Data() { return FPointers.data(); }

private:
  TStringList FStrings;
  std::vector<char*> FPointers;
};

struct ChildSetup {
  const char* Program;
  char** Argv;
  char** Envp;
  const char* WorkDir;
  int StdinFd;
  int LogFd;
  int ErrorFd;
  int LifeRead;   // the parent holds the only other end open: it hangs up when the parent dies
  int LifeWrite;  // the child's copy of that end, closed first thing
  int RulesetFd;  // -1: no Landlock
  int64_t MaxFileBytes;  // 0: no limit
  bool NewKeyring;       // leave the connector's session keyring for an empty one of its own
};

// True when every writer of the life pipe is gone, i.e. the connector has died.
bool ParentGone(int lifeRead) {
  pollfd p{lifeRead, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

[[noreturn]] void ChildFails(int errorFd, int error) {
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);
}

// Runs in the forked child, so only async-signal-safe calls: another thread of the
// connector may have held a lock at the moment of the fork.
[[noreturn]] void StartChild(const ChildSetup& s) {
  setpgid(0, 0);
  // The parent-death signal belongs to the thread that forked; RunProcess is only ever
  // called from the main thread, which lives as long as the connector.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The connector may have died before the line above. getppid() cannot tell: inside a new
  // PID namespace it is always 0.
  ScopedFd(s.LifeWrite).Close();
  if (ParentGone(s.LifeRead)) _exit(127);
  ResetSignals();
  if (s.StdinFd >= 0) {
    dup2(s.StdinFd, 0);
  } else {
    ScopedFd(0).Close();
  }
  if (dup2(s.LogFd, 1) < 0 || dup2(s.LogFd, 2) < 0) ChildFails(s.ErrorFd, errno);
  // Whatever a library opened without close-on-exec must not reach the program either.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (chdir(s.WorkDir) != 0) ChildFails(s.ErrorFd, errno);
  // A crashing compiler's memory holds the job's sources and whatever else it read.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (s.MaxFileBytes > 0) {
    rlimit fileSize{static_cast<rlim_t>(s.MaxFileBytes), static_cast<rlim_t>(s.MaxFileBytes)};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ChildFails(s.ErrorFd, errno);
  }
  // The session keyring holds what a desktop session keeps of the user's; a system that has
  // no keyrings, or denies their calls outright, leaves nothing to reach either.
  if (s.NewKeyring && syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS &&
      errno != EPERM && errno != EACCES)
    ChildFails(s.ErrorFd, errno);
  if (s.RulesetFd >= 0 && !RestrictSelf(s.RulesetFd)) ChildFails(s.ErrorFd, errno);
  execve(s.Program, s.Argv, s.Envp);
  ChildFails(s.ErrorFd, errno);
}

// The program is given by path: execve never searches PATH, and a relative path means the
// connector's current folder, not the child's working folder.
std::string ProgramPath(const std::string& exe) {
  if (exe.empty() || exe[0] == '/') return exe;
  return CurrentDir() + "/" + exe;
}

void SleepMs(int64_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  nanosleep(&t, nullptr);
}

enum class TWaitOutcome { Ended, StillRunning, Stopped, Unknown };

// Waits for the child to end without reaping it: while it is a zombie its process id, and
// with it the id of its process group, cannot be given to an unrelated process, so killing
// the group afterwards can only reach the tree we started.
// With stoppable, a stop of the connector ends the wait too (the stop signal interrupts poll).
TWaitOutcome WaitForEnd(pid_t pid, int64_t timeoutMs, siginfo_t& info, bool stoppable) {
  const int64_t deadline = NowMs() + timeoutMs;
  ScopedFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));  // always close-on-exec
  for (;;) {
    info = siginfo_t{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == pid) return TWaitOutcome::Ended;
    } else if (errno != EINTR) {
      return TWaitOutcome::Unknown;
    }
    if (stoppable && StopRequested()) return TWaitOutcome::Stopped;
    int64_t left = deadline - NowMs();
    if (left <= 0) return TWaitOutcome::StillRunning;
    // A stop that came just before poll began would not interrupt it; short steps bound that.
    if (stoppable && left > 100) left = 100;
    if (pidFd.Get() >= 0) {
      pollfd p{pidFd.Get(), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
    } else {
      SleepMs(left < 5 ? left : 5);  // kernels before 5.3 have no process descriptors
    }
  }
}

// Children of this process, zombies included, found through /proc: there is no call that
// lists them.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  for (const TDirEntry& entry : ListDirectory("/proc")) {
    if (entry.Name.find_first_not_of("0123456789") != std::string::npos) continue;
    FilePtr f = OpenFile("/proc/" + entry.Name + "/stat", "r");
    if (!f) continue;
    char buffer[1024];
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f.get());
    std::string stat(buffer, n);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self)
      children.push_back(static_cast<pid_t>(std::atoi(entry.Name.c_str())));
  }
  return children;
}

// Ends the group and every descendant that left it. Descendants that started their own
// session or group are re-parented to the connector (a subreaper) once their parent is
// gone, so killing our children until none is left reaches the whole tree. Children that
// existed before this run started its program are someone else's (a test's helper process,
// say) and are neither killed nor reaped.
void KillTree(pid_t group, const std::vector<pid_t>& others) {
  kill(-group, SIGKILL);
  const int64_t deadline = NowMs() + kKillGraceMs;
  for (;;) {
    std::vector<pid_t> children = ChildrenOfThisProcess();
    std::erase_if(children, [&](pid_t pid) { return std::find(others.begin(), others.end(), pid) != others.end(); });
    if (children.empty()) return;
    bool reaped = false;
    for (pid_t child : children) {
      kill(child, SIGKILL);
      if (waitpid(child, nullptr, WNOHANG) == child) reaped = true;
    }
    if (NowMs() > deadline) return;  // stuck in the kernel; the next run sweeps them up
    if (!reaped) SleepMs(1);
  }
}

int ExitCodeOf(const siginfo_t& info, bool killedByUs) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  if (killedByUs) return kKilledExitCode;
  return 128 + info.si_status;
}

// Kills and reaps the tree when RunProcess leaves, however it leaves.
class TreeGuard {
public:
  TreeGuard(pid_t pid, std::vector<pid_t> others) : FPid(pid), FOthers(std::move(others)) {}
  ~TreeGuard() { KillTree(FPid, FOthers); }
  TreeGuard(const TreeGuard&) = delete;
  TreeGuard& operator=(const TreeGuard&) = delete;

private:
  pid_t FPid;
  std::vector<pid_t> FOthers;
};

// Without namespaces nothing in the kernel ends the tree when the connector dies: the child
// has its parent-death signal, but its own children do not. This small process, forked
// before anything of the build can run code, waits for the connector to hang up the life
// pipe (which happens however the connector ends, Ctrl+C and SIGKILL included) and then
// ends the build's process group. It ignores the terminal's signals so that Ctrl+C, sent
// to the connector's whole group, cannot end it first.
pid_t StartGuardian(pid_t group, int lifeRead) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_IGN);
  // Nothing of the connector's stays open here: the error pipe would never report the
  // start, and the connector's sockets and files are none of the guardian's business.
  close_range(0, static_cast<unsigned>(lifeRead) - 1, 0);
  close_range(static_cast<unsigned>(lifeRead) + 1, ~0U, 0);
  pollfd p{lifeRead, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  kill(-group, SIGKILL);
  _exit(0);
}

// The Landlock ruleset confinement asks for; an empty descriptor for none. A kernel that has
// Landlock but refuses the ruleset stops the start: a build is never run less confined
// than the check reported.
int RulesetFor(const TConfinement* confinement, const std::string& exe) {
  if (confinement == nullptr) return -1;
  const int abi = LandlockAbi();
  if (abi == 0) return -1;
  int fd = CreateLandlockRuleset(*confinement, abi);
  if (fd < 0) throw CannotStartError(exe, errno);
  return fd;
}

// Forks the child into new namespaces when asked and possible, else plainly.
pid_t ForkChild(bool wantNamespaces, bool& inNamespaces) {
  inNamespaces = false;
  if (wantNamespaces && NamespacesAvailable()) {
    pid_t pid = ForkIntoNamespaces();
    if (pid >= 0) {
      inNamespaces = true;
      return pid;
    }
  }
  return fork();
}

}  // namespace

TRunResult RunProcess(const std::string& exe, const TStringList& args, const std::string& workDir,
                      const TStringList* env, const std::string& logFile, int64_t timeoutMs,
                      const TConfinement* confinement) {
  BecomeSubreaperOnce();
  TRunResult result;
  const int64_t limit = ClampTimeoutMs(timeoutMs);

  std::string program = ProgramPath(exe);
  TStringList argvList{exe};
  argvList.insert(argvList.end(), args.begin(), args.end());
  CStringArray argv(argvList);
  CStringArray envp(env != nullptr ? EnvironmentEntries(*env) : TStringList());

  ScopedFd log(AboveStdio(open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666)));
  if (log.Get() < 0) throw CannotCreateLogError(logFile, errno);
  ScopedFd nullInput(AboveStdio(open("/dev/null", O_RDONLY | O_CLOEXEC)));

  // The child reports a failed start (working folder, exec) through this pipe; a successful
  // exec closes it unseen.
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) throw CannotStartError(exe, errno);
  ScopedFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

  int lifePipe[2];
  if (pipe2(lifePipe, O_CLOEXEC) != 0) throw CannotStartError(exe, errno);
  ScopedFd lifeRead(lifePipe[0]), lifeWrite(lifePipe[1]);
  ScopedFd ruleset(RulesetFor(confinement, exe));

  ChildSetup setup{program.c_str(), argv.Data(), env != nullptr ? envp.Data() : environ, workDir.c_str(),
                   nullInput.Get(), log.Get(), errorWrite.Get(), lifeRead.Get(), lifeWrite.Get(), ruleset.Get(),
                   confinement != nullptr ? confinement->MaxFileBytes : 0, confinement != nullptr};
  std::vector<pid_t> others = ChildrenOfThisProcess();
  const int64_t start = NowMs();
  bool inNamespaces = false;
  pid_t pid = ForkChild(confinement != nullptr && confinement->Namespaces, inNamespaces);
  if (pid < 0) throw CannotStartError(exe, errno);
  if (pid == 0) StartChild(setup);

  // Also from here, so that the group exists even if we kill before the child ran.
  setpgid(pid, pid);
  TreeGuard guard(pid, std::move(others));
  if (!inNamespaces) StartGuardian(pid, lifeRead.Get());
  errorWrite.Reset();
  int childError = 0;
  ssize_t n;
  do {
    n = read(errorRead.Get(), &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof childError)) throw CannotStartError(exe, childError);

  siginfo_t info{};
  TWaitOutcome outcome = WaitForEnd(pid, limit, info, true);
  if (outcome == TWaitOutcome::StillRunning || outcome == TWaitOutcome::Stopped) {
    result.TimedOut = outcome == TWaitOutcome::StillRunning;
    result.Stopped = outcome == TWaitOutcome::Stopped;
    kill(-pid, SIGKILL);
    outcome = WaitForEnd(pid, kKillGraceMs, info, false);
  }
  const bool killedByUs = result.TimedOut || result.Stopped;
  result.ExitCode = outcome == TWaitOutcome::Ended ? ExitCodeOf(info, killedByUs) : kKilledExitCode;
  result.DurationMs = NowMs() - start;
  return result;
}

void ReadEnvironment(TStringList& list) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) list.push_back(*entry);
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace relay
