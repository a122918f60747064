// An rsvars.bat that exists but cannot be read is skipped with a note (Windows).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/win_support.h"
#include "toolchains/compiler_fixtures.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

TEST(AddDelphiWinTest, AnUnreadableRsVarsIsSkippedWithItsReason) {
  test::TempDir dir;
  test::TFakeDelphi fake = test::MakeFakeDelphi(dir, "Studio\\23.0", {"dcc32.exe"}, true);
  // Held open without sharing, as an installer in progress might.
  ScopedHandle lock = MakeScopedHandle(
      CreateFileW(WideFromUtf8(fake.RsVars).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  TCompilerSet set;
  set.Detect(fake.RsVars, "", "off");
  EXPECT_EQ(set.DelphiCount(), 0);
  ASSERT_EQ(set.Notes().size(), 1u);
  EXPECT_THAT(set.Notes()[0], ::testing::StartsWith("Skipped " + fake.RsVars + ": Cannot open file \""));
}

}  // namespace
}  // namespace relay
