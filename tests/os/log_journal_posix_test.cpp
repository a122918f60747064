// Under systemd the journal reads a line's priority from its "<N>" prefix; only a stream
// that really is the journal's gets one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/scoped_env.h"
#include "os/log.h"

namespace relay {
namespace {

std::string StreamName(int fd) {
  struct stat status {};
  EXPECT_EQ(fstat(fd, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(LogJournal, LinesOnTheJournalsStreamCarryTheirPriority) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The capture files stand in for the journal's sockets: JOURNAL_STREAM names standard
  // error's, so standard output is not the journal.
  {
    test::ScopedEnv journal("JOURNAL_STREAM", StreamName(STDERR_FILENO));
    Log("Warning: the source scan is off.");
    Log(TLogLevel::Error, "The token was refused.");
    Log("Connected.");
  }
  Log("Warning: not under systemd any more.");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("<4>", 0), 0u) << err;
  EXPECT_NE(err.find("\n<3>"), std::string::npos) << err;
  EXPECT_EQ(err.find("<4>", 3), std::string::npos) << "the last line has no prefix: " << err;
  EXPECT_EQ(out.find('<'), std::string::npos) << out;
  EXPECT_NE(out.find("  Connected."), std::string::npos) << out;
}

TEST(LogJournal, AJournalStreamThatIsNotOursOrMalformedGivesNoPrefix) {
  for (const char* value : {"1:1", "garbage", ""}) {
    testing::internal::CaptureStderr();
    {
      test::ScopedEnv journal("JOURNAL_STREAM", std::string(value));
      Log(TLogLevel::Warning, std::string("Warning: ") + value);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find('<'), std::string::npos) << value << ": " << err;
  }
}

}  // namespace
}  // namespace relay
