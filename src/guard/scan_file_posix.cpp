// POSIX reads for the scans: open by name in the folder open last, check, read.
#include "guard/scan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "base/text.h"
#include "os/posix_support.h"

namespace relay {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fileName) {
  throw ERelayError(Format("%s file \"%s\". %s", what, fileName.c_str(), std::strerror(errno)));
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The folder of the last file this thread read stays open: the scans read a folder's files one
// after another, and a file opened by its name in an open folder spares the kernel a walk of
// its whole path.
class TOpenScanFolder {
public:
  int Open(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || slash == 0) return open(fileName.c_str(), kReadFlags);
    std::string_view folder(fileName.data(), slash);
    if (!FFd.Valid() || folder != FFolder) {
      Close();
      FFd.Reset(open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!FFd.Valid()) return open(fileName.c_str(), kReadFlags);  // its own error tells why
      FFolder = folder;
    }
    return openat(FFd.Get(), fileName.c_str() + slash + 1, kReadFlags);
  }

  void Close() {
    FFd.Reset();
    FFolder.clear();
  }

private:
  std::string FFolder;
  ScopedFd FFd;
};

TOpenScanFolder& ThreadScanFolder() {
  thread_local TOpenScanFolder folder;
  return folder;
}

}  // namespace

void CloseScanFolder() { ThreadScanFolder().Close(); }

TScanFileReader::TScanFileReader(const std::string& fileName) : FFileName(fileName) {
  ScopedFd file(ThreadScanFolder().Open(fileName));
  if (!file.Valid()) Fail("Cannot open", fileName);
  struct stat st;
  if (fstat(file.Get(), &st) != 0) Fail("Cannot read", fileName);
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    Fail("Cannot read", fileName);
  }
  CheckScannedSize(fileName, static_cast<uint64_t>(st.st_size));
  FSize = static_cast<uint64_t>(st.st_size);
  FHandle = file.Release();
}

TScanFileReader::~TScanFileReader() {
  ScopedFd owned(static_cast<int>(FHandle));
}

size_t TScanFileReader::ReadSome(char* data, size_t size) {
  for (;;) {
    ssize_t got = read(static_cast<int>(FHandle), data, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) Fail("Cannot read", FFileName);
  }
}

}  // namespace relay
