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

namespace relay {

namespace {

class TPosixFolderLock : public TFolderLock {
public:
  explicit TPosixFolderLock(int fd) : FFd(fd) {}
  ~TPosixFolderLock() override { close(FFd); }
  TPosixFolderLock(const TPosixFolderLock&) = delete;
  TPosixFolderLock& operator=(const TPosixFolderLock&) = delete;

private:
  int FFd;
};

}  // namespace

std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder) {
  const std::string path = JoinPath(folder, ".lock");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw ERelayError(Format("Cannot create file \"%s\". %s", path.c_str(), std::strerror(errno)));
  auto lock = std::make_unique<TPosixFolderLock>(fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
  return lock;
}

}  // namespace relay
