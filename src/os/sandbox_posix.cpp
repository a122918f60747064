// POSIX: namespaces, the private root and the build's account, as far as the running kernel
// has them; new namespaces through the clone system call, which glibc offers only with a
// separate stack.
#include "os/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/errors.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/posix_support.h"
#include "os/process.h"
#include "os/sandbox_posix.h"

namespace relay {

namespace {

// What the kernel said when asked for the namespaces and the private root, tried once.
// Nothing missing: they work.
struct TNamespaceProbe {
  std::string Missing;
  std::string Fix;
};

std::string SysctlValue(const char* path) {
  FilePtr file = OpenFile(path, "r");
  if (!file) return "";
  char buffer[32] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, file.get());
  return Trim(std::string(buffer, n));
}

// Why the kernel refused new user namespaces (error 0: the tests took them away), and the
// setting that allows them.
TNamespaceProbe RefusedNamespaces(int error) {
  TNamespaceProbe probe;
  probe.Missing = "user namespaces are not allowed";
  if (SysctlValue("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1" && geteuid() != 0) {
    probe.Missing += " (AppArmor restricts them)";
    probe.Fix = "load the package's AppArmor profile (apparmor_parser -r /etc/apparmor.d/usr.bin.BrimtallowRelay), "
                "or set the sysctl kernel.apparmor_restrict_unprivileged_userns=0";
  } else if (SysctlValue("/proc/sys/kernel/unprivileged_userns_clone") == "0") {
    probe.Fix = "set the sysctl kernel.unprivileged_userns_clone=1";
  } else if (SysctlValue("/proc/sys/user/max_user_namespaces") == "0") {
    probe.Fix = "set the sysctl user.max_user_namespaces=10000";
  } else {
    if (error != 0) probe.Missing += Format(" (error %d)", error);
    probe.Fix = "allow this account new user namespaces (a container's system-call profile may deny them)";
  }
  return probe;
}

// The child of the probe: what a confined build's first process does to make its root.
[[noreturn]] void ProbeChild() {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
  if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, nullptr) != 0) _exit(2);
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) _exit(3);
  _exit(0);
}

TNamespaceProbe ProbeNamespaces() {
  TNamespaceProbe probe;
  pid_t pid = ForkIntoNamespaces();
  if (pid == 0) ProbeChild();
  if (pid < 0) return RefusedNamespaces(errno);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == 0) return probe;
  if (code == 3) {
    probe.Missing = "a /proc of the build's own cannot be mounted";
    probe.Fix = "run the connector where /proc is not partly covered (as some container runtimes do)";
  } else {
    probe.Missing = "a private root cannot be made (mounts in a user namespace are refused)";
    probe.Fix = "allow this account mounts in its own user namespaces";
  }
  return probe;
}

const TNamespaceProbe& KernelNamespaces() {
  static std::once_flag once;
  static TNamespaceProbe probe;
  std::call_once(once, [] { probe = ProbeNamespaces(); });
  return probe;
}

bool TakenAwayForTests(const std::string& feature) {
  for (const std::string& part : SplitString(GetEnv("RELAY_TEST_MISSING"), ','))
    if (Trim(part) == feature) return true;
  return false;
}

}  // namespace

TConfineSupport ProbeConfinement() {
  TConfineSupport support;
  support.LandlockAbi = TakenAwayForTests("landlock") ? 0 : LandlockAbi();
  TNamespaceProbe namespaces = KernelNamespaces();
  if (TakenAwayForTests("user-namespaces")) namespaces = RefusedNamespaces(0);
  support.Namespaces = namespaces.Missing.empty();
  support.SyscallFilter = !TakenAwayForTests("seccomp") && prctl(PR_GET_SECCOMP) >= 0 && !SyscallFilter().empty();
  if (!support.Namespaces) {
    support.Missing = namespaces.Missing;
    support.Fix = namespaces.Fix;
  } else if (!support.SyscallFilter) {
    support.Missing = "this kernel has no seccomp filters";
    support.Fix = "use a kernel built with seccomp (CONFIG_SECCOMP_FILTER)";
  }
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
  // user ask for the others. Its own IPC namespace keeps the user's SysV shared memory,
  // semaphores and message queues out of its sight; its own UTS namespace lets nothing it
  // does rename the machine; its own mount namespace holds the private root.
  const unsigned long flags =
      CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | SIGCHLD;
  return static_cast<pid_t>(syscall(SYS_clone, flags, nullptr, nullptr, nullptr, nullptr));
}


namespace {

// The mount flags a bind of path must keep: a mount namespace of a user namespace may not
// clear what the machine's own mount of the source sets.
unsigned long KeptMountFlags(const std::string& path) {
  struct statvfs facts {};
  if (statvfs(path.c_str(), &facts) != 0) return 0;
  unsigned long flags = 0;
  if (facts.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (facts.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (facts.f_flag & ST_RDONLY) flags |= MS_RDONLY;
  if (facts.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (facts.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (facts.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

void AddBind(TSandboxPlan& plan, const std::string& source, const std::string& target, unsigned long flags) {
  if (source.empty()) return;
  for (const TRootBind& bind : plan.Binds)
    if (bind.Target == plan.Staging + target) return;
  TRootBind bind;
  bind.Source = source;
  bind.Target = plan.Staging + target;
  bind.Flags = flags | MS_NOSUID | KeptMountFlags(source);
  plan.Binds.push_back(std::move(bind));
}

// The account a root connector builds as.
void PlanIds(TSandboxPlan& plan, const std::string& buildUser) {
  if (geteuid() != 0) return;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwnam_r(buildUser.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
    throw CannotConfineError(Format("the build account \"%s\" does not exist (setting build_user)", buildUser.c_str()));
  if (found->pw_uid == 0)
    throw CannotConfineError(Format("the build account \"%s\" is root (setting build_user)", buildUser.c_str()));
  plan.ChangeIds = true;
  plan.Uid = found->pw_uid;
  plan.Gid = found->pw_gid;
}

}  // namespace

TSandboxPlan PlanSandbox(const TConfinement& confinement) {
  TSandboxPlan plan;
  // Any folder every system has will do: once the new root is in place, nothing of what it
  // covered is seen again.
  plan.Staging = "/tmp";
  PlanIds(plan, confinement.BuildUser);
  for (const std::string& folder : confinement.ReadFolders) AddBind(plan, folder, folder, MS_RDONLY | MS_NODEV);
  for (const std::string& file : confinement.ReadFiles) AddBind(plan, file, file, MS_RDONLY | MS_NODEV);
  for (const std::string& folder : confinement.WriteFolders) AddBind(plan, folder, folder, MS_NODEV);
  for (const std::string& device : confinement.DeviceFiles) AddBind(plan, device, device, 0);
  if (!confinement.TempFolder.empty()) AddBind(plan, confinement.TempFolder, "/tmp", MS_NODEV);
  // What lies inside a bind is mounted after it, so that it shows on top.
  std::sort(plan.Binds.begin(), plan.Binds.end(),
            [](const TRootBind& a, const TRootBind& b) { return a.Target < b.Target; });
  plan.Proc = plan.Staging + "/proc";
  plan.Dev = plan.Staging + "/dev";
  plan.DevFd = plan.Dev + "/fd";
  plan.DevStdin = plan.Dev + "/stdin";
  plan.DevStdout = plan.Dev + "/stdout";
  plan.DevStderr = plan.Dev + "/stderr";
  return plan;
}

namespace {

bool WriteProcFile(pid_t pid, const char* name, const std::string& text) {
  ScopedFd file(open(Format("/proc/%d/%s", static_cast<int>(pid), name).c_str(), O_WRONLY | O_CLOEXEC));
  return file.Valid() && write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

bool MapIds(pid_t child, const TSandboxPlan& plan) {
  // A root connector may map any account, and leaves setgroups to the child, which drops
  // every group with it; an ordinary user maps only itself, and only once setgroups is off.
  const unsigned uid = plan.ChangeIds ? plan.Uid : geteuid();
  const unsigned gid = plan.ChangeIds ? plan.Gid : getegid();
  if (!plan.ChangeIds && !WriteProcFile(child, "setgroups", "deny")) return false;
  return WriteProcFile(child, "uid_map", Format("%u %u 1\n", uid, uid)) &&
         WriteProcFile(child, "gid_map", Format("%u %u 1\n", gid, gid));
}

namespace {

// Async-signal-safe: the decimal digits of a descriptor after "/proc/self/fd/".
void FdPath(int fd, char (&path)[32]) {
  static const char kPrefix[] = "/proc/self/fd/";
  std::memcpy(path, kPrefix, sizeof kPrefix);
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0 && n < 11);
  size_t at = sizeof kPrefix - 1;
  while (n > 0) path[at++] = digits[--n];
  path[at] = 0;
}

// Makes the folders down to path, and path itself as a folder or an empty file to mount on.
bool MakeMountPoint(std::string& target, bool folder) {
  char* path = target.data();
  for (size_t i = 1; i < target.size(); ++i) {
    if (path[i] != '/') continue;
    path[i] = 0;
    const bool made = mkdir(path, 0755) == 0 || errno == EEXIST;
    path[i] = '/';
    if (!made) return false;
  }
  if (folder) return mkdir(path, 0755) == 0 || errno == EEXIST;
  return ScopedFd(open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644)).Valid();
}

bool MountBind(TRootBind& bind) {
  if (bind.Fd < 0) return true;  // missing: nothing to show
  struct stat facts {};
  if (fstat(bind.Fd, &facts) != 0 || !MakeMountPoint(bind.Target, S_ISDIR(facts.st_mode))) return false;
  char source[32];
  FdPath(bind.Fd, source);
  // A folder with mounts below it may only be bound with them.
  if (mount(source, bind.Target.c_str(), nullptr, MS_BIND, nullptr) != 0 &&
      (errno != EINVAL || mount(source, bind.Target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0))
    return false;
  close(bind.Fd);
  bind.Fd = -1;
  return mount(nullptr, bind.Target.c_str(), nullptr, MS_REMOUNT | MS_BIND | bind.Flags, nullptr) == 0;
}

// Before the child gives up root's rights: a root connector's job folders lie in folders
// only root may enter. Missing and unreachable sources are skipped, as Landlock skips them.
bool OpenSources(TSandboxPlan& plan) {
  for (TRootBind& bind : plan.Binds) {
    bind.Fd = open(bind.Source.c_str(), O_PATH | O_CLOEXEC);
    if (bind.Fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) return false;
  }
  return true;
}

bool BecomeBuildAccount(const TSandboxPlan& plan) {
  char byte = 0;
  ssize_t n;
  do {
    n = read(plan.SyncRead, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    errno = EPERM;
    return false;
  }
  if (!plan.ChangeIds) return true;
  // The system calls themselves: the C library's wrappers would also change the ids of the
  // connector's other threads, which the child does not have, by its stale list of them.
  return syscall(SYS_setgroups, 0, nullptr) == 0 && syscall(SYS_setresgid, plan.Gid, plan.Gid, plan.Gid) == 0 &&
         syscall(SYS_setresuid, plan.Uid, plan.Uid, plan.Uid) == 0;
}

bool MakeDevAndProc(const TSandboxPlan& plan) {
  if (mkdir(plan.Dev.c_str(), 0755) != 0 && errno != EEXIST) return false;
  // The links programs expect beside the devices; they lead into the build's own /proc.
  if (symlink("/proc/self/fd", plan.DevFd.c_str()) != 0 || symlink("/proc/self/fd/0", plan.DevStdin.c_str()) != 0 ||
      symlink("/proc/self/fd/1", plan.DevStdout.c_str()) != 0 ||
      symlink("/proc/self/fd/2", plan.DevStderr.c_str()) != 0)
    return false;
  if (mkdir(plan.Proc.c_str(), 0755) != 0) return false;
  return mount("proc", plan.Proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

bool SwitchRoot(const TSandboxPlan& plan) {
  // pivot_root with the same folder twice stacks the old root under the new one, from where
  // it is detached with everything mounted below it.
  if (chdir(plan.Staging.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0) return false;
  if (umount2(".", MNT_DETACH) != 0 || chdir("/") != 0) return false;
  return mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

}  // namespace

TSandboxStep EnterSandbox(TSandboxPlan& plan) {
  if (!OpenSources(plan)) return TSandboxStep::PrivateRoot;
  if (!BecomeBuildAccount(plan)) return TSandboxStep::Ids;
  // Nothing mounted here may reach the machine's mounts, nor theirs this one.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", plan.Staging.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    return TSandboxStep::PrivateRoot;
  for (TRootBind& bind : plan.Binds)
    if (!MountBind(bind)) return TSandboxStep::PrivateRoot;
  if (!MakeDevAndProc(plan) || !SwitchRoot(plan)) return TSandboxStep::PrivateRoot;
  return TSandboxStep::None;
}

std::string SandboxStepText(TSandboxStep step, int error) {
  const char* what = "the build could not be started";
  switch (step) {
    case TSandboxStep::Ids: what = "the build's account could not be taken on"; break;
    case TSandboxStep::PrivateRoot: what = "the private root could not be made"; break;
    case TSandboxStep::Limits: what = "the limits could not be set"; break;
    case TSandboxStep::Keyring: what = "a keyring of the build's own could not be made"; break;
    case TSandboxStep::Landlock: what = "Landlock refused the rules"; break;
    case TSandboxStep::SyscallFilter: what = "the system-call filter could not be loaded"; break;
    case TSandboxStep::None:
    case TSandboxStep::Exec: break;
  }
  return Format("%s (%s)", what, std::strerror(error));
}

int ProcessesOf(uid_t uid) {
  int count = 0;
  for (const TDirEntry& entry : ListDirectory("/proc")) {
    if (entry.Name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat facts {};
    if (stat(("/proc/" + entry.Name).c_str(), &facts) == 0 && facts.st_uid == uid) ++count;
  }
  return count;
}

namespace {

uid_t gTreeUid = 0;
gid_t gTreeGid = 0;

int HandOne(const char* path, const struct stat*, int, FTW*) {
  // A file that cannot be handed over stays as it is; the walk goes on with the others.
  const bool handed = lchown(path, gTreeUid, gTreeGid) == 0;
  (void)handed;
  return 0;
}

}  // namespace

void HandTreeTo(const std::string& folder, uid_t uid, gid_t gid) {
  // Only from the thread that runs builds, one at a time; nftw gives its callback no context.
  gTreeUid = uid;
  gTreeGid = gid;
  nftw(folder.c_str(), HandOne, 32, FTW_PHYS | FTW_MOUNT);
}

bool RunningAsAdministrator() { return geteuid() == 0; }

}  // namespace relay
