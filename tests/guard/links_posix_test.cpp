// Symbolic links in a job's tree: reported, never followed, and refused by the project scan.
#include <gtest/gtest.h>

#include <unistd.h>

#include "guard/path_rules.h"
#include "guard/project_scan.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// Builds a tree holding three symbolic links and checks that listing passes them by, that
// collecting names one, and that a project scan refuses the tree. SetUp creates the files first
// and the links after them, since each link needs its folder to exist. The folder link leads to a
// separate temporary folder whose source would itself be refused if a walk went through it. The
// last test builds its own tree, where the link stays inside the project.
class LinkedTree : public testing::Test {
protected:
  void SetUp() override {
    Outside.Write("secret.pas", "{$I %PATH%}");
    Tree.Write("src/a.pas", "");
    Tree.Write("src/fpc.cfg", "");  // the link is reported first
    Tree.Write("src/sub/b.pas", "");
    ASSERT_EQ(symlink(Outside.Path().c_str(), Tree.File("src/sub/folderlink").c_str()), 0);
    ASSERT_EQ(symlink(Outside.File("secret.pas").c_str(), Tree.File("src/filelink.pas").c_str()), 0);
    // The target does not exist; symlink still succeeds, so this covers a link that cannot be
    // opened or resolved.
    ASSERT_EQ(symlink("dangling-target", Tree.File("src/dangling").c_str()), 0);
  }
  TempDir Outside, Tree;
};

TEST_F(LinkedTree, ListFilesSkipsLinksAndWhatIsBehindThem) {
  TStringList files;
  ListFiles(Tree.File("src"), files);
  EXPECT_EQ(files, (TStringList{Tree.File("src/a.pas"), Tree.File("src/fpc.cfg"), Tree.File("src/sub/b.pas")}));
}

TEST_F(LinkedTree, CollectFilesReportsALink) {
  TStringList files;
  std::string link;
  CollectFiles(Tree.File("src"), files, link);
  EXPECT_EQ(files.size(), 3u);
  // Whichever of the three links is met first may be reported, so the test does not depend on the
  // order of the folder listing.
  EXPECT_TRUE(link == Tree.File("src/sub/folderlink") || link == Tree.File("src/filelink.pas") ||
              link == Tree.File("src/dangling"))
      << link;
}

TEST_F(LinkedTree, ProjectWithALinkIsRefusedWhateverTheSwitches) {
  for (bool allowEvents : {false, true})
    for (bool scanSources : {false, true}) {
      std::string message;
      EXPECT_FALSE(ScanProject(
          Tree.File("src"),
          {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = allowEvents, .ScanSources = scanSources},
          message));
      EXPECT_EQ(message, "The project contains a link to another location, which jobs may not use.");
    }
}

TEST(LinkedTreeOnly, LinkToAFolderInsideIsStillRefused) {
  TempDir tree;
  tree.Write("src/lib/u.pas", "");
  // A relative target is resolved from the link's own folder, so src/alias leads to src/lib,
  // inside the project.
  ASSERT_EQ(symlink("lib", tree.File("src/alias").c_str()), 0);
  std::string message;
  EXPECT_FALSE(ScanProject(tree.File("src"),
                           {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = true, .ScanSources = false},
                           message));
  EXPECT_EQ(message, "The project contains a link to another location, which jobs may not use.");
}

}  // namespace
}  // namespace relay
