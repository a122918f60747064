// New user, PID and network namespaces for a build (Linux).
#pragma once

#include <sys/types.h>

namespace relay {

// Like fork(), but the child starts as the first process of new user, PID and network
// namespaces: when it ends, the kernel ends every process left in its PID namespace, and
// its network has nothing but a downed loopback. -1 with errno when the kernel refuses.
// The child may only make system calls until it execs, as after fork() in a threaded program.
pid_t ForkIntoNamespaces();

// Whether ForkIntoNamespaces works here; tried once, then remembered.
bool NamespacesAvailable();

}  // namespace relay
