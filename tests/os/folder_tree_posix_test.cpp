// A tree's listing reports a symbolic link wherever it is and never follows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "os/folder_tree.h"
#include "support/test_support.h"

namespace relay {
namespace {

// The first levels are listed apart from the folders below them: a link is reported from
// either, and what it points at is never listed.
TEST(CollectFilesPosix, ReportsALinkAtAnyDepthAndListsNothingBehindIt) {
  for (const char* at : {"top", "a/one", "a/b/two", "a/b/c/three", "a/b/c/d/four"}) {
    test::TempDir dir;
    dir.Write("outside/secret.txt", "");
    dir.Write("job/a/b/c/d/file.pas", "");
    std::string link = dir.File(std::string("job/") + at);
    ASSERT_EQ(symlink(dir.File("outside").c_str(), link.c_str()), 0) << at;
    TStringList files;
    std::string found;
    CollectFiles(dir.File("job"), files, found);
    EXPECT_EQ(files, TStringList{dir.File("job/a/b/c/d/file.pas")}) << at;
    EXPECT_EQ(found, link) << at;
  }
}

}  // namespace
}  // namespace relay
