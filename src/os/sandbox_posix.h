// The POSIX sandbox's pieces that the process runner puts together: Landlock rulesets (Linux
// only; a kernel without it gives none), new namespaces with a private root, the system-call
// filter and the limits. Included only by POSIX files.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "os/sandbox.h"

namespace relay {

// The highest Landlock ABI of the running kernel; 0 when it has none or has it switched off.
int LandlockAbi();

// A ruleset descriptor (close-on-exec) that grants what confinement lists and handles every
// right the given ABI knows, so that all else is denied; -1 when abi is 0 or the kernel
// refuses. The caller owns the descriptor.
int CreateLandlockRuleset(const TConfinement& confinement, int abi);

// In a freshly forked child: ends the right to gain privileges and applies the ruleset
// (-1: none). Only system calls, so it is safe between fork and exec. False when the kernel
// refused.
bool RestrictSelf(int rulesetFd);

// The system-call filter of every confined build, as the kernel loads it; empty when it
// cannot be made. Made once, then remembered.
const std::vector<sock_filter>& SyscallFilter();
// In the child, last before exec (after RestrictSelf): loads the filter. False when refused.
bool LoadSyscallFilter(const std::vector<sock_filter>& filter);

// Like fork(), but the child starts as the first process of new user, mount, PID, network,
// IPC and UTS namespaces: when it ends, the kernel ends every process left in its PID
// namespace, and its network has nothing but a downed loopback. -1 with errno when the kernel
// refuses. The child may only make system calls until it execs, as after fork() in a threaded
// program.
pid_t ForkIntoNamespaces();

// One folder, file or device the private root shows, at the path the connector knows it by.
struct TRootBind {
  std::string Source;
  std::string Target;  // the same path below the folder where the root is put together
  unsigned long Flags = 0;  // for the remount: read-only or not, and what the source's mount keeps
  int Fd = -1;  // the child's own descriptor of Source, opened before it gives up its rights
};

// Everything the child needs to wall itself in, made before the fork.
struct TSandboxPlan {
  std::vector<TRootBind> Binds;  // parents before what lies inside them
  std::string Staging;           // the folder the new root is put together on
  std::string Proc, Dev, DevFd, DevStdin, DevStdout, DevStderr;  // below Staging
  bool ChangeIds = false;        // a root connector: become Uid and Gid, drop every group
  uid_t Uid = 0;
  gid_t Gid = 0;
  int SyncRead = -1;             // one byte arrives once the parent has mapped the ids
};

// The plan for confinement; raises the refusal of an unconfinable build when the build
// account does not exist.
TSandboxPlan PlanSandbox(const TConfinement& confinement);
// The parent's part once the child exists: maps the build's ids into its user namespace.
// False with errno when the kernel refused.
bool MapIds(pid_t child, const TSandboxPlan& plan);

// The steps of the child's walls, for the reason of a failed start.
enum class TSandboxStep { None, Ids, PrivateRoot, Limits, Keyring, Landlock, SyscallFilter, Exec };
// In the child: enters the private root the plan describes, as the build's account. Only
// system calls. TSandboxStep::None when it worked, else the step that failed (errno set).
TSandboxStep EnterSandbox(TSandboxPlan& plan);
// What a failed step means, for the refusal.
std::string SandboxStepText(TSandboxStep step, int error);

// Processes that the account with this id runs now, for its process limit.
int ProcessesOf(uid_t uid);
// Hands every file and folder below (and at) folder to the account, links not followed.
void HandTreeTo(const std::string& folder, uid_t uid, gid_t gid);

}  // namespace relay
