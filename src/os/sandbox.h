// What the operating system can do to confine a build, and what one run asks of it.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace relay {

// The confinement RunProcess applies to the program it starts and everything that program
// starts. POSIX: the tree also leaves the connector's session keyring for an empty one. Folders and files must exist to be granted; missing ones are skipped. Paths that
// name a symbolic link grant its target.
struct TConfinement {
  TStringList ReadFolders;   // read and execute, with everything below
  TStringList ReadFiles;     // read single files
  TStringList WriteFolders;  // read, write, create and remove below
  TStringList DeviceFiles;   // read and write single devices
  // Start the program in new user, PID, network, IPC and UTS namespaces where the kernel
  // allows it.
  bool Namespaces = true;
  // The largest file any process of the tree may write (POSIX; 0: no limit). A process that
  // tries to write past it is ended by the system.
  int64_t MaxFileBytes = 0;
};

// What the running system offers. Probed once per process; cheap after the first call.
struct TConfineSupport {
  int LandlockAbi = 0;       // 0: no Landlock (or not POSIX)
  bool Namespaces = false;   // unprivileged user, PID, network, IPC and UTS namespaces
  bool JobObject = false;    // Windows: job object with UI limits
  bool RestrictedToken = false;  // Windows: the connector is elevated, builds get a restricted token
};

TConfineSupport ProbeConfinement();

// The path with every symbolic link resolved, or empty when it cannot be resolved (missing).
std::string ResolvedPath(const std::string& path);

// Whether the connector runs with administrator rights, which builds would otherwise inherit.
// Windows: an elevated token (or, where elevation is not reported, membership in
// Administrators); POSIX: the effective user id is 0.
bool RunningAsAdministrator();

}  // namespace relay
