// The POSIX sandbox's pieces that the process runner puts together: Landlock rulesets (Linux
// only; a kernel without it gives none) and new namespaces. Included only by POSIX files.
#pragma once

#include <sys/types.h>

#include "os/sandbox.h"

namespace relay {

// The highest Landlock ABI of the running kernel; 0 when it has none or has it switched off.
int LandlockAbi();

// A ruleset descriptor (close-on-exec) that grants what confinement lists and handles every
// right the given ABI knows, so that all else is denied; -1 when abi is 0 or the kernel
// refuses. The caller owns the descriptor.
int CreateLandlockRuleset(const TConfinement& confinement, int abi);

// In a freshly forked child: ends the right to gain privileges and applies the ruleset.
// Only system calls, so it is safe between fork and exec. False when the kernel refused.
bool RestrictSelf(int rulesetFd);

// Like fork(), but the child starts as the first process of new user, PID, network, IPC and
// UTS namespaces: when it ends, the kernel ends every process left in its PID namespace, and
// its network has nothing but a downed loopback. -1 with errno when the kernel refuses.
// The child may only make system calls until it execs, as after fork() in a threaded program.
pid_t ForkIntoNamespaces();

// Whether ForkIntoNamespaces works here; tried once, then remembered.
bool NamespacesAvailable();

}  // namespace relay
