// Job folder names, and the files a failed link leaves in the output folder, which never go back.
#include <gtest/gtest.h>

#include "compile/job_folder.h"
#include "os/files.h"
#include "support/test_support.h"

namespace relay {
namespace {

TEST(JobFolder, TheFolderNameIsTheIdsFirstEightCharacters) {
  struct {
    std::string Id;
    std::string Name;
  } cases[] = {
      {"0a1b2c3d4e5f6789", "0a1b2c3d"},
      {"abc", "abc"},
      {"", ""},
      {"\xC3\xA4" "bcdefghij", "\xC3\xA4" "bcdefgh"},  // never half a character
      {"..\\x/evil", "..\\x/evi"},
  };
  for (const auto& c : cases) EXPECT_EQ(JobFolderName(c.Id), c.Name) << c.Id;
}

TEST(JobFolder, OnlyPlainNamesMakeJobFolders) {
  struct {
    std::string Name;
    bool Plain;
  } cases[] = {
      {"0a1b2c3d", true}, {"job-1", true}, {"\xC3\xA4x", true}, {"a.b", true},
      {"", false},        {".", false},    {"..", false},       {"..\\x", false},
      {"a/b", false},     {"c:x", false},  {"a\tb", false},     {"a\x1f", false},
      {"...", false},     {"x.", false},   {"x ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainFolderName(c.Name), c.Plain) << c.Name;
}

TEST(LinkerLeftovers, OnlyTheLinkScriptAndBatchAtTheTopOfTheOutput) {
  struct {
    const char* Name;
    bool Leftover;
  } rows[] = {
      {"link12345.res", true}, {"LINK7.RES", true},    {"link.res", true},      {"ppas.sh", true},
      {"ppas.bat", true},      {"P", false},           {"P.exe", false},        {"res/link1.res", false},
      {"linker.txt", false},   {"mylink1.res", false}, {"ppas.sh.txt", false}, {"P.res", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsLinkerLeftover(row.Name), row.Leftover) << row.Name;
}

}  // namespace
}  // namespace relay

namespace relay {
namespace {

TEST(JobFolder, AJobFolderIsMadeWithItsMarkerAndRemovedWithoutTrace) {
  test::TempDir dir;
  const TJobFolder folder = JobFolderAt(dir.File("0a1b2c3d"));
  ASSERT_TRUE(MakeJobFolder(folder));
  EXPECT_TRUE(IsMarkedJobFolder(folder.Root));
  EXPECT_TRUE(DirectoryExists(folder.Src));
  EXPECT_EQ(ListDirectory(dir.Path()).size(), 1u);  // nothing in transit is left
  WriteFileBytes(folder.BuildLog, "log");
  dir.Write("0a1b2c3d/build/out/deep/P", "x");
  RemoveJobFolder(folder.Root);
  EXPECT_FALSE(DirectoryExists(folder.Root));
  EXPECT_TRUE(ListDirectory(dir.Path()).empty());
  EXPECT_TRUE(IsJobFolderInTransit(std::string(kRemovingPrefix) + "0a1b2c3d"));
  EXPECT_FALSE(IsJobFolderInTransit("0a1b2c3d"));

  // A folder the connector did not make is never taken for one, even with a marker folder.
  dir.Write("user/" + std::string(kJobMarkerName) + "/keep.txt", "x");
  EXPECT_FALSE(IsMarkedJobFolder(dir.File("user")));
  EXPECT_FALSE(IsMarkedJobFolder(dir.File("missing")));
}

}  // namespace
}  // namespace relay
