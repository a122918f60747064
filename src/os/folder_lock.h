// An exclusive claim on a folder for the life of a process, held through a lock file in it.
#pragma once

#include <memory>
#include <string>

namespace relay {

class TFolderLock {
public:
  virtual ~TFolderLock() = default;
};

// Claims folder (which must exist) for this process until the result is destroyed or the
// process ends, however it ends; null when another process holds it. POSIX: flock on
// ".lock"; Windows: ".lock" opened without sharing. Raises ERelayError when the lock file
// cannot be created at all.
std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder);

}  // namespace relay
