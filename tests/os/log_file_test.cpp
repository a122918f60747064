// The log's file copy: appending, rotation at the limit, opening errors, and Log writing to it.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "base/errors.h"
#include "os/files.h"
#include "os/log.h"
#include "os/paths.h"
#include "base/text.h"
#include "support/test_support.h"

namespace relay {
namespace {

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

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

// The old file cannot take the name .1 (here a folder holds it; on Windows a reader may hold
// the file): no line is lost, and the next line tries the rotation again.
TEST(LogFile, ARotationThatFailsIsTriedAgainAtTheNextLine) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  std::string blocker = dir.Write("relay.log.1/keep", "x");
  TLogFile file(path, 5);
  EXPECT_TRUE(file.WriteLine("first"));
  EXPECT_TRUE(file.WriteLine("second"));  // over the limit, but .1 cannot be made
  EXPECT_EQ(TextOf(path), "first\nsecond\n");
  ASSERT_TRUE(DeleteFileAt(blocker));
  ASSERT_TRUE(RemoveEmptyDir(dir.File("relay.log.1")));
  EXPECT_TRUE(file.WriteLine("third"));
  EXPECT_EQ(TextOf(path + ".1"), "first\nsecond\n");
  EXPECT_EQ(TextOf(path), "third\n");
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

TEST(LogFile, LogWritesEveryLineToTheFileWithDateAndLevelUntilEnded) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LogToFile(path);
  Log("Connected with brt_m_secret.");
  Log("Connected with brt_m_secret.");
  Log("Warning: the source scan is off.");
  Log(TLogLevel::Error, "The machine token was refused.");
  Log("Note: a compiler was left out.");
  LogToFileEnd();
  Log("not in the file");
  std::string console = testing::internal::GetCapturedStdout();
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("not in the file"), std::string::npos);
  // The console keeps the time of day; errors and warnings go to standard error.
  EXPECT_NE(console.find("  Connected with brt_m_***."), std::string::npos) << console;
  EXPECT_NE(errors.find("  Warning: the source scan is off."), std::string::npos) << errors;
  EXPECT_NE(errors.find("  The machine token was refused."), std::string::npos) << errors;
  EXPECT_EQ(console.find("Warning"), std::string::npos) << console;
  const std::string stamp = "[0-9]{4}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9][+-][0-9]{2}:[0-9]{2} ";
  const std::string expected[] = {
      "info    Connected with brt_m_\\*\\*\\*\\.",
      "info    \\(the same line 1 more times\\)",
      "warning Warning: the source scan is off\\.",
      "error   The machine token was refused\\.",
      "note    Note: a compiler was left out\\.",
  };
  TStringList lines = SplitString(TrimRight(TextOf(path)), '\n');
  ASSERT_EQ(lines.size(), std::size(expected)) << TextOf(path);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(stamp + expected[i]))) << lines[i];
  EXPECT_EQ(TextOf(path).find("secret"), std::string::npos);
}

TEST(LogFile, JsonLinesCarryTimeLevelMessageAndTheJob) {
  test::TempDir dir;
  std::string path = dir.File("relay.json.log");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LogToFile(path, ParseLogFormat("json"));
  Log("Waiting for \"jobs\"\tnow.");
  {
    TLogJobScope job("j-42");
    Log(TLogLevel::Warning, "  upload failed: C:\\x");
  }
  Log("after");
  LogToFileEnd();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  TStringList lines = SplitString(TrimRight(TextOf(path)), '\n');
  ASSERT_EQ(lines.size(), 3u) << TextOf(path);
  const std::string time = "\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}\",";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(time + R"("level":"info","message":"Waiting for \\"jobs\\"\\u0009now\."\})")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(time + R"("level":"warning","message":"  upload failed: C:\\\\x","job":"j-42"\})")))
      << lines[1];
  EXPECT_EQ(lines[2].find("\"job\""), std::string::npos) << "the job ended: " << lines[2];
  EXPECT_THROW(ParseLogFormat("xml"), ERelayError);
}

// The file log stops taking lines (a full disk, a folder that went away) and comes back:
// the console says so once each way, the lines in between stay on the console, and the
// file is opened again without a restart.
TEST(LogFile, AFileThatFailsIsTriedAgainWithEachLineAndTheConsoleSaysSoOnce) {
  test::TempDir dir;
  std::string path = dir.File("relay.log");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LogToFile(path, TLogFormat::Text, 1);  // every line after the first rotates the file
  Log("one");
  // The rotation's rename works, the new file cannot be made: the disk is full.
  SetOpenFault([&](std::string_view opened, const char*) { return opened == path ? ENOSPC : 0; });
  Log("two");
  Log("three");
  SetOpenFault({});
  Log("four");
  Log("five");
  LogToFileEnd();
  std::string console = WithoutCr(testing::internal::GetCapturedStdout());
  std::string errors = WithoutCr(testing::internal::GetCapturedStderr());
  const std::string failed = "  Warning: cannot write the log file " + path + ": ";
  EXPECT_EQ(CountOf(errors, failed), 1) << errors;
  EXPECT_NE(errors.find(". It is tried again with each line.\n"), std::string::npos) << errors;
  EXPECT_EQ(CountOf(console, "  The log file " + path + " is written again.\n"), 1) << console;
  for (const char* line : {"  one\n", "  two\n", "  three\n", "  four\n", "  five\n"})
    EXPECT_EQ(CountOf(console, line), 1) << line;
  // The file lost only the lines of the failure and was rotated again once it came back.
  EXPECT_NE(TextOf(path).find(" five"), std::string::npos) << TextOf(path);
  EXPECT_NE(TextOf(path + ".1").find(" four"), std::string::npos) << TextOf(path + ".1");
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
