// An rsvars.bat that exists but cannot be read is skipped with a note (POSIX).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "toolchains/compiler_set.h"

namespace relay {
namespace {

TEST(AddDelphiPosixTest, AnUnreadableRsVarsIsSkippedWithItsReason) {
  // A file that every user may open but nobody can read from the start.
  const std::string unreadable = "/proc/self/mem";
  TCompilerSet set;
  set.Detect(unreadable, "", "off");
  EXPECT_EQ(set.DelphiCount(), 0);
  ASSERT_EQ(set.Notes().size(), 1u);
  EXPECT_THAT(set.Notes()[0], ::testing::StartsWith("Skipped /proc/self/mem: Cannot read file \"/proc/self/mem\"."));
}

}  // namespace
}  // namespace relay
