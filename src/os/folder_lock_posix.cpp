// POSIX folder lock: an advisory flock, which the kernel drops when the process ends.
#include "os/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/text.h"
#include "os/paths.h"
#include "os/posix_support.h"

namespace relay {

namespace {

// Opens or creates the lock file, takes an exclusive flock on its descriptor and hands that
// descriptor to the returned object, whose lifetime is then the lock's.
class TPosixFolderLock : public TFolderLock {
public:
  explicit TPosixFolderLock(ScopedFd fd) : FFd(std::move(fd)) {}

private:
  ScopedFd FFd;
};

}  // namespace

std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder) {
  const std::string path = JoinPath(folder, ".lock");
  // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
  // lock after this process ends.
  ScopedFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valid()) throw ERelayError(Format("Cannot create file \"%s\". %s", path.c_str(), std::strerror(errno)));
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  return std::make_unique<TPosixFolderLock>(std::move(fd));
}

}  // namespace relay
