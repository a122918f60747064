// The scans keep a folder open between files; nothing of a job's folder may stay open after.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "guard/project_scan.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// The open descriptors of this process that lead into folder.
int OpenInto(const std::string& folder) {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  // The -1 can't pass for a clean result, since the test compares the count with 0.
  if (fds == nullptr) return -1;
  while (dirent* entry = readdir(fds)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminating null, so the length bounds the string. It returns -1 for "."
    // and "..", which are no links, and the length test skips them.
    if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(folder, 0) == 0) ++count;
  }
  closedir(fds);
  return count;
}

TEST(ScanFilePosix, NoFolderOfTheJobStaysOpenAfterAScan) {
  TempDir root;
  // The remainder spreads the files over d0 to d6: u1 and u8 both land in d1, where Main.txt finds
  // its include.
  for (int i = 0; i < 200; ++i) root.Write("src/d" + std::to_string(i % 7) + "/u" + std::to_string(i) + ".pas", "unit u;");
  root.Write("src/Main.txt", "{$I d1/u1.pas}");
  // From src/bad the two steps up reach the root, outside the scanned src, so this one file makes
  // the first scan fail.
  root.Write("src/bad/z.pas", "{$I ../../outside.inc}");
  std::string message;
  EXPECT_FALSE(ScanProject(root.File("src"),
                           {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = true},
                           message));
  EXPECT_EQ(OpenInto(root.Path()), 0) << "after a refused scan";
  // The next scan can pass only once this file is gone, hence ASSERT.
  ASSERT_EQ(unlink(root.File("src/bad/z.pas").c_str()), 0);
  EXPECT_TRUE(ScanProject(root.File("src"),
                          {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = true},
                          message))
      << message;
  EXPECT_TRUE(ScanMainSource(root.File("src"), root.File("src/Main.txt"), message)) << message;
  EXPECT_EQ(OpenInto(root.Path()), 0) << "after scans that passed";
}

}  // namespace
}  // namespace relay
