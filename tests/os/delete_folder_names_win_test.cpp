// A job may write names the plain path form cannot reach (device names, very deep trees);
// removing its folder still leaves nothing behind.
#include <gtest/gtest.h>

#include "job/worker.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "os/win_support.h"
#include "support/test_support.h"

namespace relay {
namespace {

bool MakeFileAt(const std::string& longPath) {
  ScopedHandle h = MakeScopedHandle(
      CreateFileW(WideFromUtf8(longPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(h);
}

TEST(DeleteFolderWin, RemovesDeviceNamesAndDeepPaths) {
  test::TempDir temp;
  std::string job = temp.File("0a1b2c3d");
  std::string longJob = LongPathForm(job);
  ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(longJob).c_str(), nullptr));
  ASSERT_TRUE(MakeFileAt(longJob + "\\CON"));
  ASSERT_TRUE(MakeFileAt(longJob + "\\nul.txt"));
  std::string deep = longJob;
  for (int i = 0; i < 30; ++i) {
    deep += "\\folder-with-a-long-name";
    ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(deep).c_str(), nullptr)) << i;
  }
  ASSERT_TRUE(MakeFileAt(deep + "\\file.txt"));

  DeleteFolder(job);

  EXPECT_EQ(GetFileAttributesW(WideFromUtf8(longJob).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace relay
