// Removing a job folder never follows a junction out of it (where the system can make one).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/files.h"
#include "os/folder_tree.h"
#include "os/win_support.h"
// After <windows.h>, which it needs and which leaves it out under WIN32_LEAN_AND_MEAN.
#include <winioctl.h>
#include "job/worker.h"
#include "support/test_support.h"

namespace relay {
namespace {

// The mount-point reparse buffer; mingw's headers do not declare REPARSE_DATA_BUFFER.
struct TMountPointBuffer {
  DWORD ReparseTag;
  WORD ReparseDataLength;
  WORD Reserved;
  WORD SubstituteNameOffset;
  WORD SubstituteNameLength;
  WORD PrintNameOffset;
  WORD PrintNameLength;
  WCHAR PathBuffer[1];
};

// Makes link a junction to target; false when the file system cannot.
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryW(WideFromUtf8(link).c_str(), nullptr)) return false;
  ScopedHandle h = MakeScopedHandle(CreateFileW(WideFromUtf8(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return false;
  std::wstring substitute = L"\\??\\" + WideFromUtf8(target);
  std::wstring print = WideFromUtf8(target);
  size_t subBytes = substitute.size() * sizeof(WCHAR);
  size_t printBytes = print.size() * sizeof(WCHAR);
  std::vector<char> storage(sizeof(TMountPointBuffer) + subBytes + printBytes + 2 * sizeof(WCHAR));
  auto* buffer = reinterpret_cast<TMountPointBuffer*>(storage.data());
  buffer->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer->SubstituteNameOffset = 0;
  buffer->SubstituteNameLength = static_cast<WORD>(subBytes);
  buffer->PrintNameOffset = static_cast<WORD>(subBytes + sizeof(WCHAR));
  buffer->PrintNameLength = static_cast<WORD>(printBytes);
  std::memcpy(buffer->PathBuffer, substitute.c_str(), subBytes + sizeof(WCHAR));
  std::memcpy(reinterpret_cast<char*>(buffer->PathBuffer) + subBytes + sizeof(WCHAR), print.c_str(),
              printBytes + sizeof(WCHAR));
  buffer->ReparseDataLength = static_cast<WORD>(4 * sizeof(WORD) + subBytes + printBytes + 2 * sizeof(WCHAR));
  DWORD returned = 0;
  DWORD size = static_cast<DWORD>(offsetof(TMountPointBuffer, SubstituteNameOffset) + buffer->ReparseDataLength);
  if (!DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer, size, nullptr, 0, &returned, nullptr)) {
    h.reset();
    RemoveDirectoryW(WideFromUtf8(link).c_str());
    return false;
  }
  return true;
}

TEST(DeleteFolderWin, JunctionsInsideAreRemovedAndTheirTargetsKept) {
  test::TempDir dir;
  dir.Write("outside/keep.txt", "precious");
  dir.Write("job/src/a.pas", "a");
  if (!MakeJunction(dir.File("job/src/junction"), dir.File("outside")))
    GTEST_SKIP() << "this system cannot make junctions (error " << GetLastError() << ")";

  DeleteFolder(dir.File("job"));

  EXPECT_FALSE(DirectoryExists(dir.File("job")));
  EXPECT_EQ(ReadFileBytes(dir.File("outside/keep.txt")), "precious");
}

TEST(DeleteFolderWin, AJunctionWithAStaleJobFolderNameGoesAsALink) {
  test::TempDir dir;
  dir.Write("outside/keep.txt", "precious");
  ForceDirectories(dir.File("jobs"));
  if (!MakeJunction(dir.File("jobs/0a1b2c3d"), dir.File("outside")))
    GTEST_SKIP() << "this system cannot make junctions (error " << GetLastError() << ")";

  CleanStaleJobs(dir.File("jobs"));

  EXPECT_FALSE(DirectoryExists(dir.File("jobs/0a1b2c3d")));
  EXPECT_EQ(ReadFileBytes(dir.File("outside/keep.txt")), "precious");
}

}  // namespace
}  // namespace relay
