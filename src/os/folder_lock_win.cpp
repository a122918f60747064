// Windows folder lock: the lock file open without sharing, closed by the system at exit.
#include "os/folder_lock.h"

#include "base/errors.h"
#include "base/text.h"
#include "os/paths.h"
#include "os/win_support.h"

namespace relay {

namespace {

// Opens the lock file with a share mode of zero and keeps the handle in the returned object, so
// the open handle itself is the claim.
class TWinFolderLock : public TFolderLock {
public:
  explicit TWinFolderLock(ScopedHandle file) : FFile(std::move(file)) {}

private:
  ScopedHandle FFile;
};

}  // namespace

std::unique_ptr<TFolderLock> TryLockFolder(const std::string& folder) {
  const std::string path = JoinPath(folder, ".lock");
  // OPEN_ALWAYS accepts a file left by an earlier run: only an open handle counts, not the file's
  // existence.
  ScopedHandle file = MakeScopedHandle(CreateFileW(WideFromUtf8(LongPathForm(path)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                                   0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // Read before the message is built, since later calls may overwrite the thread's last error.
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return nullptr;
    throw ERelayError(Format("Cannot create file \"%s\". %s", path.c_str(), WinErrorText(error).c_str()));
  }
  return std::make_unique<TWinFolderLock>(std::move(file));
}

}  // namespace relay
