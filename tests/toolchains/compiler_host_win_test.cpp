// Windows facts of the compiler search: names, the system, the user's temporary folder.
#include <gtest/gtest.h>

#include "os/paths.h"
#include "toolchains/compiler_fixtures.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

TEST(CompilerHostWinTest, NamesTheCompilerAndTheSystem) {
  EXPECT_EQ(FpcExeName(), "fpc.exe");
  EXPECT_EQ(PathListSeparator(), ';');
  EXPECT_EQ(OsDescription(), "Windows (64-bit)");
}

TEST(CompilerHostWinTest, TempFolderIsTheUsersTemporaryFolder) {
  test::TempDir dir;
  test::EnvOverride tmp("TMP", dir.Path());
  test::EnvOverride temp("TEMP", dir.Path());
  EXPECT_EQ(TempFolder(), IncludeTrailingDelim(dir.Path()));
}

}  // namespace
}  // namespace relay
