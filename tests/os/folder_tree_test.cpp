// Listing and removing folder trees.
#include <gtest/gtest.h>

#include <vector>

#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

TEST(ListFiles, ListsEveryFileAtAnyDepthSortedIgnoringCase) {
  TempDir dir;
  dir.Write("b.pas", "");
  dir.Write("A.pas", "");
  dir.Write("sub/Z.inc", "");
  dir.Write("sub/deeper/c.rc", "");
  dir.Write("Tub/x", "");
  ForceDirectories(dir.File("empty"));
  TStringList files;
  ListFiles(dir.Path(), files);
  EXPECT_EQ(files, (TStringList{dir.File("A.pas"), dir.File("b.pas"), dir.File("sub/deeper/c.rc"),
                                dir.File("sub/Z.inc"), dir.File("Tub/x")}));
}

TEST(CollectFiles, MissingOrEmptyFolderAddsNothing) {
  TempDir dir;
  TStringList files{"kept"};
  std::string link = "stale";
  CollectFiles(dir.File("missing"), files, link);
  CollectFiles(dir.Path(), files, link);
  EXPECT_EQ(files, TStringList{"kept"});
  EXPECT_EQ(link, "stale");  // only a found link sets it
}

TEST(CollectFiles, VisitsEachSubfolderWhereItIsMet) {
  TempDir dir;
  dir.Write("sub/inner.pas", "");
  dir.Write("top.pas", "");
  TStringList files;
  std::string link;
  CollectFiles(dir.Path(), files, link);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(link, "");
  // Whatever order the file system gives, the subfolder's file comes with the subfolder.
  std::vector<TDirEntry> order = ListDirectory(dir.Path());
  bool subFirst = order[0].Name == "sub";
  EXPECT_EQ(files[subFirst ? 0 : 1], dir.File("sub/inner.pas"));
}

// The order of a plain depth-first walk, folders expanded where they are met.
void WalkInOrder(const std::string& folder, TStringList& files) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    std::string path = JoinPath(folder, entry.Name);
    if (entry.IsDir) WalkInOrder(path, files);
    else files.push_back(path);
  }
}

// The first levels are listed first and the folders below them on several threads: the result
// is still the plain walk's, at every depth.
TEST(CollectFiles, GivesThePlainWalksOrderAtAnyDepth) {
  TempDir dir;
  for (int a = 0; a < 3; ++a) {
    dir.Write(Format("f%d.pas", a), "");
    for (int b = 0; b < 4; ++b) {
      dir.Write(Format("d%d/f%d.pas", a, b), "");
      for (int c = 0; c < 3; ++c) dir.Write(Format("d%d/e%d/g%d/f%d.inc", a, b, c, c), "");
    }
  }
  ForceDirectories(dir.File("d1/empty/deeper"));
  TStringList files, walked;
  std::string link;
  CollectFiles(dir.Path(), files, link);
  WalkInOrder(dir.Path(), walked);
  EXPECT_EQ(walked.size(), 3u + 12u + 36u);
  EXPECT_EQ(files, walked);
  EXPECT_EQ(link, "");
}

TEST(DeleteFolder, RemovesTheWholeTreeAndIgnoresAMissingFolder) {
  TempDir dir;
  dir.Write("job/src/sub/deeper/a.pas", "a");
  dir.Write("job/out/p.exe", "b");
  dir.Write("job/build.log", "");
  ForceDirectories(dir.File("job/empty"));
  DeleteFolder(dir.File("job"));
  EXPECT_FALSE(DirectoryExists(dir.File("job")));
  DeleteFolder(dir.File("job"));  // nothing there: nothing happens
  DeleteFolder(dir.File("never/there"));
  EXPECT_TRUE(DirectoryExists(dir.Path()));
}

}  // namespace
}  // namespace relay
