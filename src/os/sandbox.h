// What the operating system can do to confine a build, and what one run asks of it.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace relay {

// The confinement RunProcess applies to the program it starts and everything that program
// starts. Folders and files must exist to be granted; missing ones are skipped. Paths that
// name a symbolic link grant its target.
// POSIX: the tree runs in new user, mount, PID, network, IPC and UTS namespaces, on a private
// root that shows only these folders and files (read-only but for WriteFolders), a minimal
// /dev, a /proc of its own and TempFolder as /tmp; it gets an empty session keyring of its
// own, the system-call filter, the limits below, and Landlock on top where the kernel has it.
// A connector running as root runs the tree as BuildUser, without supplementary groups, and
// hands WriteFolders to that account for the run.
struct TConfinement {
  TStringList ReadFolders;   // read and execute, with everything below
  TStringList ReadFiles;     // read single files
  TStringList WriteFolders;  // read, write, create and remove below
  TStringList DeviceFiles;   // read and write single devices
  std::string TempFolder;    // POSIX: shown to the tree as /tmp (empty: none)
  std::string BuildUser = "nobody";
  // The largest file any process of the tree may write (POSIX; 0: no limit). A process that
  // tries to write past it is ended by the system.
  int64_t MaxFileBytes = 0;
  int64_t MaxMemoryBytes = 0;  // POSIX: the address space of each process (0: no limit)
  int ExtraProcesses = 0;      // POSIX: processes the build account may start (0: no limit)
  int MaxOpenFiles = 0;        // POSIX: descriptors per process (0: no limit)
};

// What the running system offers. Probed once per process; cheap after the first call.
struct TConfineSupport {
  int LandlockAbi = 0;       // 0: no Landlock (or not POSIX)
  bool Namespaces = false;   // user, mount, PID, network, IPC and UTS namespaces, private root
  bool SyscallFilter = false;  // POSIX: seccomp
  bool JobObject = false;    // Windows: job object with UI limits
  bool RestrictedToken = false;  // Windows: the connector is elevated, builds get a restricted token
  // POSIX: why a confined build cannot be made here ("user namespaces are not allowed"), and
  // what the user can do about it; empty when nothing is missing.
  std::string Missing;
  std::string Fix;
};

// POSIX: tests take kernel features away through RELAY_TEST_MISSING, a list of
// "user-namespaces", "landlock" and "seccomp" separated by commas. It can only make builds
// refuse to start or lose Landlock, which the namespaces and the private root make up for.
TConfineSupport ProbeConfinement();

// The path with every symbolic link resolved, or empty when it cannot be resolved (missing).
std::string ResolvedPath(const std::string& path);

// Whether the connector runs with administrator rights, which builds would otherwise inherit.
// Windows: an elevated token (or, where elevation is not reported, membership in
// Administrators); POSIX: the effective user id is 0.
bool RunningAsAdministrator();

}  // namespace relay
