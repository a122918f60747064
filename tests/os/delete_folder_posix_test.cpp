// Removing a job folder never follows a symbolic link out of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "job/worker.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "support/test_support.h"

namespace relay {
namespace {

bool IsSymlink(const std::string& path) { return std::filesystem::is_symlink(FsPath(path)); }

TEST(DeleteFolderPosix, LinksInsideAreRemovedAndTheirTargetsKept) {
  test::TempDir dir;
  std::string outsideFile = dir.Write("outside/keep.txt", "precious");
  dir.Write("outside/tree/deep.txt", "precious too");
  dir.Write("job/src/a.pas", "a");
  ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("job/src/to_dir").c_str()), 0);
  ASSERT_EQ(symlink(outsideFile.c_str(), dir.File("job/to_file").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("job/dangling").c_str()), 0);

  DeleteFolder(dir.File("job"));

  EXPECT_FALSE(DirectoryExists(dir.File("job")));
  EXPECT_FALSE(IsSymlink(dir.File("job/to_file")));
  EXPECT_EQ(ReadFileBytes(outsideFile), "precious");
  EXPECT_EQ(ReadFileBytes(dir.File("outside/tree/deep.txt")), "precious too");
}

TEST(DeleteFolderPosix, ALinkInPlaceOfTheFolderGoesAsALink) {
  test::TempDir dir;
  dir.Write("outside/keep.txt", "precious");
  ForceDirectories(dir.File("jobs"));
  ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("jobs/0a1b2c3d").c_str()), 0);

  // The link has a stale job folder's name, but it is no folder: its target is never touched.
  CleanStaleJobs(dir.File("jobs"));
  EXPECT_EQ(ReadFileBytes(dir.File("outside/keep.txt")), "precious");

  ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("jobs/direct").c_str()), 0);
  DeleteFolder(dir.File("jobs/direct"));
  EXPECT_FALSE(IsSymlink(dir.File("jobs/direct")));
  EXPECT_EQ(ReadFileBytes(dir.File("outside/keep.txt")), "precious");
}

}  // namespace
}  // namespace relay
