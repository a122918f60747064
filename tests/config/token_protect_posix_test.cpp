// POSIX token protection: the per-user key file and the checks that guard it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"
#include "config/settings.h"
#include "config/token_protect.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

// Checks how the POSIX token key and settings files are created and when they are refused.
// ProtectToken makes token.key beside the settings file it is given, and UnprotectToken needs that
// same key to recover the token. The refusal tests first protect a token, then alter the key's
// mode, owner, type or size, and expect an empty token when reading. The settings tests go through
// SaveOptions and LoadOptions and look at file modes, unreadable files and pipes.
int ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // Drops the file type bits, so the result compares directly with modes such as 0600.
  return st.st_mode & 07777;
}

// Returns the message of a refused protection, or "no error" if it went through.
std::string ProtectError(const std::string& config) {
  try {
    ProtectToken("brt_m_x", config);
  } catch (const ERelayError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TokenProtectionPosix, KeyFileIsMadeForTheOwnerOnly) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  ProtectToken("brt_m_x", config);
  std::string key = dir.File("token.key");
  EXPECT_EQ(ModeOf(key), 0600);
  EXPECT_EQ(FileSizeOf(key), 32);
}

TEST(TokenProtectionPosix, BlobFromAnotherKeyGivesAnEmptyToken) {
  test::TempDir one, two;
  std::string hex = ProtectToken("brt_m_secret", one.File("relay.ini"));
  ProtectToken("brt_m_other", two.File("relay.ini"));  // gives the second folder a key of its own
  EXPECT_EQ(UnprotectToken(hex, two.File("relay.ini")), "");
  // Reading with the first key still works, so the empty result above came from the other key and
  // not from a bad blob.
  EXPECT_EQ(UnprotectToken(hex, one.File("relay.ini")), "brt_m_secret");
}

TEST(TokenProtectionPosix, MissingKeyGivesAnEmptyTokenAndMakesNoKey) {
  test::TempDir one, two;
  std::string hex = ProtectToken("brt_m_secret", one.File("relay.ini"));
  EXPECT_EQ(UnprotectToken(hex, two.File("relay.ini")), "");
  // Reading must not create a key: a new one could not open the old blob anyway.
  EXPECT_FALSE(FileExists(two.File("token.key")));
}

TEST(TokenProtectionPosix, KeyOthersCanReadIsRefused) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  std::string hex = ProtectToken("brt_m_secret", config);
  // One extra bit at a time: group read, others read, group write, others write. Write access
  // counts as much as read access.
  for (int mode : {0640, 0604, 0620, 0602}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(dir.File("token.key").c_str(), mode), 0);
    EXPECT_EQ(UnprotectToken(hex, config), "");
    EXPECT_EQ(ProtectError(config), "Could not encrypt the token for this Windows user");
  }
  // 0400 lacks owner write but gives others nothing, so the key is accepted: the rule concerns
  // other users, not an exact mode.
  ASSERT_EQ(chmod(dir.File("token.key").c_str(), 0400), 0);
  EXPECT_EQ(UnprotectToken(hex, config), "brt_m_secret");
}

TEST(TokenProtectionPosix, KeyOwnedByAnotherUserIsRefused) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  std::string hex = ProtectToken("brt_m_secret", config);
  // A group of -1 leaves the group unchanged, so only the owner differs.
  if (chown(dir.File("token.key").c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "only a privileged user can give a file away";
  EXPECT_EQ(UnprotectToken(hex, config), "");
  EXPECT_EQ(ProtectError(config), "Could not encrypt the token for this Windows user");
}

TEST(TokenProtectionPosix, LinkInPlaceOfTheKeyIsRefused) {
  test::TempDir dir, elsewhere;
  std::string hex = ProtectToken("brt_m_secret", elsewhere.File("relay.ini"));
  // The link leads to a valid key with the right owner and mode, which leaves the link itself as
  // the reason for refusal.
  ASSERT_EQ(symlink(elsewhere.File("token.key").c_str(), dir.File("token.key").c_str()), 0);
  EXPECT_EQ(UnprotectToken(hex, dir.File("relay.ini")), "");
  EXPECT_EQ(ProtectError(dir.File("relay.ini")), "Could not encrypt the token for this Windows user");
}

TEST(TokenProtectionPosix, KeyOfTheWrongSizeIsRefused) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  std::string hex = ProtectToken("brt_m_secret", config);
  // One byte short of the 32 a key has. The mode is set to 0600 afterwards so that only the size
  // can be at fault.
  WriteFileBytes(dir.File("token.key"), std::string(31, 'k'));
  ASSERT_EQ(chmod(dir.File("token.key").c_str(), 0600), 0);
  EXPECT_EQ(UnprotectToken(hex, config), "");
}

TEST(SettingsPosix, SaveMakesPrivateFolderAndFile) {
  test::TempDir dir;
  TRelayOptions opts{};
  opts.ConfigFile = dir.File("new/BrimtallowRelay/relay.ini");
  LoadOptions(opts);
  opts.Token = "brt_m_secret";
  SaveOptions(opts);
  EXPECT_EQ(ModeOf(dir.File("new")), 0700);
  EXPECT_EQ(ModeOf(dir.File("new/BrimtallowRelay")), 0700);
  EXPECT_EQ(ModeOf(opts.ConfigFile), 0600);
  EXPECT_EQ(ModeOf(dir.File("new/BrimtallowRelay/token.key")), 0600);
  // No ".new" file may remain beside the settings once the save is done.
  EXPECT_FALSE(FileExists(opts.ConfigFile + ".new"));

  // An existing file readable by others is replaced by a private one.
  ASSERT_EQ(chmod(opts.ConfigFile.c_str(), 0644), 0);
  SaveOptions(opts);
  EXPECT_EQ(ModeOf(opts.ConfigFile), 0600);
}

TEST(SettingsPosix, UnreadableFileIsNeverReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "file modes do not bind a privileged user";
  test::TempDir dir;
  std::string config = dir.Write("relay.ini", "[compilers]\nfpc=/opt/fpc\n");
  // 0200 allows writing but not reading. A save that went ahead could not carry over the existing
  // [compilers] lines.
  ASSERT_EQ(chmod(config.c_str(), 0200), 0);
  TRelayOptions opts{};
  opts.ConfigFile = config;
  opts.Token = "brt_m_x";
  EXPECT_THROW(SaveOptions(opts), ERelayError);
  ASSERT_EQ(chmod(config.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(config), "[compilers]\nfpc=/opt/fpc\n");
}

TEST(SettingsPosix, PipeInPlaceOfTheFileIsAnErrorNotAHang) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
  // LoadOptions has to notice the file type.
  ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
  TRelayOptions opts{};
  opts.ConfigFile = config;
  try {
    LoadOptions(opts);
    ADD_FAILURE() << "loaded";
  } catch (const ERelayError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + config + "\". It is not a regular file.");
  }
}

}  // namespace
}  // namespace relay
