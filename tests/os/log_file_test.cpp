// The log's file copy: appending, rotation at the limit, opening errors, and Log writing to it.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "os/files.h"
#include "os/log.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

// The file's text with the platform's line ends folded to "\n".
std::string TextOf(const std::string& path) {
  std::string out;
  for (char c : ReadFileBytes(path))
    if (c != '\r') out += c;
  return out;
}

TEST(LogFile, AppendsToWhatIsThere) {
  test::TempDir dir;
  std::string path = dir.Write("relay.log", "older line\n");
  {
    TLogFile file(path);
    file.WriteLine("first");
    // Every line is flushed as it is written, so a reader sees it while the log is open.
    EXPECT_EQ(TextOf(path), "older line\nfirst\n");
    file.WriteLine("zweite \xC3\xBC");
  }
  EXPECT_EQ(TextOf(path), "older line\nfirst\nzweite \xC3\xBC\n");
}

TEST(LogFile, LinesEndAsThePlatformEndsThem) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  TLogFile(path).WriteLine("one");
  TLogFile(path).WriteLine("two");
  const std::string lineBreak = PathDelim() == '\\' ? "\r\n" : "\n";
  EXPECT_EQ(ReadFileBytes(path), "one" + lineBreak + "two" + lineBreak);
}

TEST(LogFile, AtTheLimitTheFileBecomesDotOneAndANewOneStarts) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  const int64_t limit = 20;
  {
    TLogFile file(path, limit);
    file.WriteLine("0123456789");  // 11 or 12 bytes: below the limit
    file.WriteLine("abcdefghij");  // reaches it
    EXPECT_FALSE(FileExists(path + ".1"));
    file.WriteLine("after one");
    EXPECT_EQ(TextOf(path + ".1"), "0123456789\nabcdefghij\n");
    EXPECT_EQ(TextOf(path), "after one\n");
    file.WriteLine("second file, long enough");
    file.WriteLine("after two");
  }
  // One old file is kept: the second rotation replaced the first one's copy.
  EXPECT_EQ(TextOf(path + ".1"), "after one\nsecond file, long enough\n");
  EXPECT_EQ(TextOf(path), "after two\n");
  EXPECT_FALSE(FileExists(path + ".2"));
  EXPECT_FALSE(FileExists(path + ".1.1"));
}

TEST(LogFile, AFileAlreadyOverTheLimitIsRotatedBeforeTheFirstLine) {
  test::TempDir dir;
  std::string path = dir.Write("relay.log", std::string(30, 'x') + "\n");
  TLogFile file(path, 20);
  file.WriteLine("fresh");
  EXPECT_EQ(TextOf(path), "fresh\n");
  EXPECT_EQ(TextOf(path + ".1"), std::string(30, 'x') + "\n");
}

TEST(LogFile, OpeningErrorsNameTheFileAndTheReason) {
  test::TempDir dir;
  const std::string cases[] = {
      dir.File("missing-folder/relay.log"),  // the folder is not created
      dir.Path(),                            // a folder, not a file
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    try {
      TLogFile file(path);
      ADD_FAILURE() << "opened";
    } catch (const ERelayError& e) {
      std::string prefix = "Cannot open the log file " + path + ": ";
      std::string message = e.what();
      EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
      EXPECT_GT(message.size(), prefix.size()) << "no reason given";
    }
  }
}

TEST(LogFile, LogWritesEveryStampedLineToTheFileUntilEnded) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  testing::internal::CaptureStdout();
  LogToFile(path);
  Log("Connected with brt_m_secret.");
  Log("Connected with brt_m_secret.");
  Log("Waiting.");
  LogToFileEnd();
  Log("not in the file");
  std::string console = testing::internal::GetCapturedStdout();
  std::string text = TextOf(path);
  // The console and the file get the same lines: masked, collapsed, time-stamped.
  EXPECT_NE(console.find("not in the file"), std::string::npos);
  std::erase(console, '\r');
  EXPECT_EQ(console.substr(0, text.size()), text);
  EXPECT_NE(text.find("  Connected with brt_m_***.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  (the same line 1 more times)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Waiting.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST(LogFile, AFailedOpenKeepsTheEarlierFile) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  testing::internal::CaptureStdout();
  LogToFile(path);
  EXPECT_THROW(LogToFile(dir.File("no/such.log")), ERelayError);
  Log("still here");
  LogToFileEnd();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(TextOf(path).find("  still here\n"), std::string::npos);
}

}  // namespace
}  // namespace relay
