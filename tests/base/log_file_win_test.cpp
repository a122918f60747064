// The log file's line ends on Windows.
#include "base/log_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace relay {
namespace {

TEST(LogFile_Win, LinesEndWithCarriageReturnAndLineFeed) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  TLogFile(path).WriteLine("one");
  TLogFile(path).WriteLine("two");
  EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace relay
