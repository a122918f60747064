// POSIX facts of the compiler search: names, the system, and a temporary folder of our own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"
#include "os/files.h"
#include "os/paths.h"
#include "toolchains/compiler_fixtures.h"
#include "toolchains/compiler_host_posix.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

using test::EnvOverride;
using test::TempDir;

TEST(CompilerHostPosixTest, NamesTheCompilerAndTheSystem) {
  EXPECT_EQ(FpcExeName(), "fpc");
  EXPECT_EQ(PathListSeparator(), ':');
  EXPECT_EQ(OsDescription(), "Linux (64-bit)");
}

// TMPDIR is taken as it stands, with only a trailing delimiter added and no folder per user below
// it.
TEST(TempFolderPosixTest, TmpdirIsTheUsersChoice) {
  TempDir dir;
  EnvOverride tmpdir("TMPDIR", dir.Path());
  EXPECT_EQ(TempFolder(), IncludeTrailingDelim(dir.Path()));
}

TEST(TempFolderPosixTest, WithoutTmpdirAPrivateFolderIsMade) {
  TempDir dir;
  std::string folder = PrivateTempFolderIn(dir.Path());
  // The user id is part of the name, so user 1000 gets brimtallow-relay-1000 inside the given
  // folder.
  EXPECT_EQ(folder, JoinPath(dir.Path(), "brimtallow-relay-" + std::to_string(getuid())) + "/");
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 0777 leaves only the permission bits; 0700 means that the owner alone may enter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateTempFolderIn(dir.Path()), folder);  // found again as it is
}

TEST(TempFolderPosixTest, AFolderOthersCouldTouchIsRefused) {
  const std::string name = "brimtallow-relay-" + std::to_string(getuid());
  {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0);
    // The umask can take bits away from the mode given to mkdir but not from chmod, so this step
    // is what really opens the folder to others.
    chmod(dir.File(name).c_str(), 0777);
    EXPECT_THROW(PrivateTempFolderIn(dir.Path()), ERelayError) << "open to others";
  }
  {
    TempDir dir;
    ForceDirectories(dir.File("elsewhere"));
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File(name).c_str()), 0);
    EXPECT_THROW(PrivateTempFolderIn(dir.Path()), ERelayError) << "a link";
  }
  // Only root may give a folder to another user, so this case runs with effective user id 0 alone.
  // The mode stays 0700, which leaves the owner as the reason for the refusal.
  if (geteuid() == 0) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.File(name).c_str(), 65534, 65534), 0);
    // The message is checked too, so the exception is caught here; a call that returns normally
    // reaches ADD_FAILURE.
    try {
      PrivateTempFolderIn(dir.Path());
      ADD_FAILURE() << "another owner";
    } catch (const ERelayError& e) {
      EXPECT_EQ(std::string(e.what()), "The temporary folder " + dir.File(name) + " belongs to another user.");
    }
  }
}

}  // namespace
}  // namespace relay
