// Windows facts of the compiler search: names, the system, the user's temporary folder.
#include <gtest/gtest.h>

#include "compilers/compiler_fixtures.h"
#include "compilers/compiler_set.h"
#include "os/paths.h"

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
