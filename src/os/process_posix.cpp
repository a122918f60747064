// POSIX process runner: a process group and a subreaper hold the tree that is killed and reaped.
#include "os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include <optional>
#include <thread>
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

// What a confined child applies after its sandbox, before exec.
struct ChildLimits {
  rlim_t FileBytes = 0;   // 0: no limit, here and below
  rlim_t MemoryBytes = 0;
  rlim_t Processes = 0;
  rlim_t OpenFiles = 0;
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
  int SyncWrite;  // the child's copy of the parent's end of the plan's sync pipe (-1: none)
  TSandboxPlan* Sandbox;                   // null: not confined
  const std::vector<sock_filter>* Filter;  // null: none
  ChildLimits Limits;
};

// What the child reports through the error pipe when it could not start the program.
struct ChildFailure {
  TSandboxStep Step;
  int Error;
};

// True when every writer of the life pipe is gone, i.e. the connector has died.
bool ParentGone(int lifeRead) {
  pollfd p{lifeRead, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

[[noreturn]] void ChildFails(int errorFd, TSandboxStep step, int error) {
  const ChildFailure failure{step, error};
  ssize_t ignored = write(errorFd, &failure, sizeof failure);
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

bool SetLimit(int resource, rlim_t value) {
  if (value == 0) return true;
  const rlimit limit{value, value};
  return setrlimit(resource, &limit) == 0;
}

// The walls a confined child puts up around itself once it stands in its private root; the
// system-call filter comes last, as it denies some of the calls before it.
void ConfineChild(const ChildSetup& s) {
  const ChildLimits& l = s.Limits;
  if (!SetLimit(RLIMIT_FSIZE, l.FileBytes) || !SetLimit(RLIMIT_AS, l.MemoryBytes) ||
      !SetLimit(RLIMIT_NPROC, l.Processes) || !SetLimit(RLIMIT_NOFILE, l.OpenFiles))
    ChildFails(s.ErrorFd, TSandboxStep::Limits, errno);
  // The session keyring holds what a desktop session keeps of the user's; a system that has
  // no keyrings, or denies their calls outright, leaves nothing to reach either.
  if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS && errno != EPERM &&
      errno != EACCES)
    ChildFails(s.ErrorFd, TSandboxStep::Keyring, errno);
  if (!RestrictSelf(s.RulesetFd)) ChildFails(s.ErrorFd, TSandboxStep::Landlock, errno);
  if (s.Filter != nullptr && !LoadSyscallFilter(*s.Filter)) ChildFails(s.ErrorFd, TSandboxStep::SyscallFilter, errno);
}

// The terminal the connector runs in is its user's: what a build wrote to it the user would
// take for the connector's, and what the user types there is none of the build's business. A
// session of its own leaves it behind. setsid refuses a process group leader, which the
// runner may have made the child already; the terminal is then let go by hand.
void LeaveTerminal() {
  if (setsid() >= 0) return;
  ScopedFd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.Valid()) ioctl(tty.Get(), TIOCNOTTY);
}

// Runs in the forked child, so only async-signal-safe calls: another thread of the
// connector may have held a lock at the moment of the fork.
[[noreturn]] void StartChild(const ChildSetup& s) {
  LeaveTerminal();
  // The parent-death signal belongs to the thread that forked; RunProcess is only ever
  // called from the main thread, which lives as long as the connector.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The connector may have died before the line above. getppid() cannot tell: inside a new
  // PID namespace it is always 0.
  ScopedFd(s.LifeWrite).Close();
  if (s.SyncWrite >= 0) ScopedFd(s.SyncWrite).Close();
  if (ParentGone(s.LifeRead)) _exit(127);
  ResetSignals();
  if (s.StdinFd >= 0) {
    dup2(s.StdinFd, 0);
  } else {
    ScopedFd(0).Close();
  }
  if (dup2(s.LogFd, 1) < 0 || dup2(s.LogFd, 2) < 0) ChildFails(s.ErrorFd, TSandboxStep::Exec, errno);
  // Whatever a library opened without close-on-exec must not reach the program either.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (s.Sandbox != nullptr) {
    const TSandboxStep failed = EnterSandbox(*s.Sandbox);
    if (failed != TSandboxStep::None) ChildFails(s.ErrorFd, failed, errno);
    // Taking on the build's account cleared the parent-death signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (ParentGone(s.LifeRead)) _exit(127);
  }
  if (chdir(s.WorkDir) != 0) ChildFails(s.ErrorFd, TSandboxStep::Exec, errno);
  // A crashing compiler's memory holds the job's sources and whatever else it read.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (s.Sandbox != nullptr) ConfineChild(s);
  execve(s.Program, s.Argv, s.Envp);
  ChildFails(s.ErrorFd, TSandboxStep::Exec, errno);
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

// Everything a confined start needs, made before the fork: the probe's verdict, the plan of
// the private root, the Landlock ruleset, the filter and the limits. A root connector hands
// the folders the build writes to the build's account for the run, and takes them back when
// the object goes, after the tree has been ended. A kernel that refuses any part stops the
// start: a build is never run less confined than the check reported.
class TConfinedStart {
public:
  explicit TConfinedStart(const TConfinement& confinement) : FPlan(PlanSandbox(confinement)) {
    const TConfineSupport support = ProbeConfinement();
    if (!support.Missing.empty()) throw CannotConfineError(support.Missing);
    if (support.LandlockAbi > 0) {
      FRuleset.Reset(CreateLandlockRuleset(confinement, support.LandlockAbi));
      if (!FRuleset.Valid()) throw CannotConfineError(SandboxStepText(TSandboxStep::Landlock, errno));
    }
    int sync[2];
    if (pipe2(sync, O_CLOEXEC) != 0) throw CannotConfineError(SandboxStepText(TSandboxStep::Ids, errno));
    FSyncRead.Reset(sync[0]);
    FSyncWrite.Reset(sync[1]);
    FPlan.SyncRead = FSyncRead.Get();
    const uid_t account = FPlan.ChangeIds ? FPlan.Uid : geteuid();
    FLimits.FileBytes = static_cast<rlim_t>(confinement.MaxFileBytes);
    FLimits.MemoryBytes = static_cast<rlim_t>(confinement.MaxMemoryBytes);
    if (confinement.ExtraProcesses > 0)
      FLimits.Processes = static_cast<rlim_t>(ProcessesOf(account) + confinement.ExtraProcesses);
    FLimits.OpenFiles = static_cast<rlim_t>(confinement.MaxOpenFiles);
    if (FPlan.ChangeIds) {
      FHanded = confinement.WriteFolders;
      if (!confinement.TempFolder.empty()) FHanded.push_back(confinement.TempFolder);
      for (const std::string& folder : FHanded) HandTreeTo(folder, FPlan.Uid, FPlan.Gid);
    }
  }
  ~TConfinedStart() {
    for (const std::string& folder : FHanded) HandTreeTo(folder, geteuid(), getegid());
  }
  TConfinedStart(const TConfinedStart&) = delete;
  TConfinedStart& operator=(const TConfinedStart&) = delete;

  void Fill(ChildSetup& setup) {
    setup.RulesetFd = FRuleset.Get();
    setup.SyncWrite = FSyncWrite.Get();
    setup.Sandbox = &FPlan;
    setup.Filter = &SyscallFilter();
    setup.Limits = FLimits;
  }
  // In the parent once the child exists: its ids mapped, it may go on.
  void ChildStarted(pid_t child) {
    if (!MapIds(child, FPlan)) throw CannotConfineError(SandboxStepText(TSandboxStep::Ids, errno));
    const char go = 1;
    if (write(FSyncWrite.Get(), &go, 1) != 1) throw CannotConfineError(SandboxStepText(TSandboxStep::Ids, errno));
    FSyncWrite.Reset();
  }

private:
  TSandboxPlan FPlan;
  ScopedFd FRuleset, FSyncRead, FSyncWrite;
  ChildLimits FLimits;
  TStringList FHanded;
};

// What the child reported through the error pipe before exec; a successful exec closes it
// unseen.
void RaiseChildFailure(int errorRead, const std::string& exe) {
  ChildFailure failure{TSandboxStep::None, 0};
  ssize_t n;
  do {
    n = read(errorRead, &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof failure)) return;
  if (failure.Step == TSandboxStep::Exec) throw CannotStartError(exe, failure.Error);
  throw CannotConfineError(SandboxStepText(failure.Step, failure.Error));
}

// Waits for the tree's end within the limit, ending it on a time-out or a stop.
void WaitForTree(pid_t pid, int64_t limit, int64_t start, TRunResult& result) {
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

  // The child reports a failed start (its sandbox, working folder, exec) through this pipe.
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) throw CannotStartError(exe, errno);
  ScopedFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

  int lifePipe[2];
  if (pipe2(lifePipe, O_CLOEXEC) != 0) throw CannotStartError(exe, errno);
  ScopedFd lifeRead(lifePipe[0]), lifeWrite(lifePipe[1]);

  ChildSetup setup{program.c_str(), argv.Data(), env != nullptr ? envp.Data() : environ, workDir.c_str(),
                   nullInput.Get(), log.Get(), errorWrite.Get(), lifeRead.Get(), lifeWrite.Get(), -1, -1,
                   nullptr, nullptr, ChildLimits{}};
  std::optional<TConfinedStart> confined;
  if (confinement != nullptr) confined.emplace(*confinement).Fill(setup);
  std::vector<pid_t> others = ChildrenOfThisProcess();
  const int64_t start = NowMs();
  // Confined, the kernel ends the whole tree with its first process; otherwise a guardian does.
  pid_t pid = confined ? ForkIntoNamespaces() : fork();
  if (pid < 0 && confined) throw CannotConfineError(SandboxStepText(TSandboxStep::None, errno));
  if (pid < 0) throw CannotStartError(exe, errno);
  if (pid == 0) StartChild(setup);

  // Also from here, so that the group exists even if we kill before the child ran (refused,
  // harmlessly, once the child has a session of its own).
  setpgid(pid, pid);
  TreeGuard guard(pid, std::move(others));
  if (!confined) StartGuardian(pid, lifeRead.Get());
  if (confined) confined->ChildStarted(pid);
  errorWrite.Reset();
  RaiseChildFailure(errorRead.Get(), exe);
  WaitForTree(pid, limit, start, result);
  return result;
}

void ReadEnvironment(TStringList& list) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) list.push_back(*entry);
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

unsigned UsableProcessorCount() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace relay
