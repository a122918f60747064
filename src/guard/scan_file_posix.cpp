// POSIX whole-file reads for the scans: open, size, read until the end.
#include "guard/scan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/text.h"

namespace relay {

namespace {

struct FdCloser {
  int Fd;
  ~FdCloser() { close(Fd); }
};

[[noreturn]] void Fail(const char* what, const std::string& fileName) {
  throw ERelayError(Format("%s file \"%s\". %s", what, fileName.c_str(), std::strerror(errno)));
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The folder of the last file this thread read stays open: the scans read a folder's files one
// after another, and a file opened by its name in an open folder spares the kernel a walk of
// its whole path.
class TOpenScanFolder {
public:
  ~TOpenScanFolder() { Close(); }
  TOpenScanFolder() = default;
  TOpenScanFolder(const TOpenScanFolder&) = delete;
  TOpenScanFolder& operator=(const TOpenScanFolder&) = delete;

  int Open(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || slash == 0) return open(fileName.c_str(), kReadFlags);
    std::string_view folder(fileName.data(), slash);
    if (FFd < 0 || folder != FFolder) {
      Close();
      FFd = open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (FFd < 0) return open(fileName.c_str(), kReadFlags);  // its own error tells why
      FFolder = folder;
    }
    return openat(FFd, fileName.c_str() + slash + 1, kReadFlags);
  }

  void Close() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
    FFolder.clear();
  }

private:
  std::string FFolder;
  int FFd = -1;
};

TOpenScanFolder& ThreadScanFolder() {
  thread_local TOpenScanFolder folder;
  return folder;
}

}  // namespace

void CloseScanFolder() { ThreadScanFolder().Close(); }

size_t ReadFileInto(const std::string& fileName, TScanBuffer& buffer) {
  int fd = ThreadScanFolder().Open(fileName);
  if (fd < 0) Fail("Cannot open", fileName);
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) Fail("Cannot read", fileName);
  // Only a regular file is read: a pipe or device placed in a job's folder could block or
  // never end.
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    Fail("Cannot read", fileName);
  }
  FitScanBuffer(buffer, fileName, static_cast<uint64_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    if (used == buffer.Size()) buffer.Double(used);
    ssize_t got = read(fd, buffer.Data() + used, buffer.Size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", fileName);
    }
    if (got == 0) return used;
    size_t wanted = buffer.Size() - used;
    used += static_cast<size_t>(got);
    CheckScannedSize(fileName, used);  // a file that grows while it is read
    // A regular file gives fewer bytes than asked only at its end: no further call is needed
    // to see it.
    if (static_cast<size_t>(got) < wanted) return used;
  }
}

}  // namespace relay
