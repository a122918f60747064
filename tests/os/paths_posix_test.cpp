// Whole paths on POSIX: plain paths come back as they are, every other form is folded.
#include <gtest/gtest.h>

#include "os/files.h"
#include "os/paths.h"

namespace relay {
namespace {

TEST(PathsPosix, FullPathFoldsOnlyWhatNeedsIt) {
  const struct {
    const char* Path;
    const char* Full;
  } rows[] = {
      {"/", "/"},
      {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"/a/.hidden/..x/...", "/a/.hidden/..x/..."},
      {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/.", "/a/b"},
      {"/a/b/..", "/a"},
      {"/a/..", "/"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/b/../../..", "/"},
      {"/a/./", "/a/"},
  };
  for (const auto& row : rows) EXPECT_EQ(FullPath(row.Path), row.Full) << row.Path;
  EXPECT_EQ(FullPath("x/../y"), FullPath(CurrentDir()) + "/y");
}

}  // namespace
}  // namespace relay
