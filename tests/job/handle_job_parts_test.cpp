// The parts of a job's life that stand alone: budgets, result texts, output entries.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/path_rules.h"
#include "job/handle_job.h"
#include "os/console.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

// Letters, digits and the marks - _ . ~ pass through unchanged, while a slash, space, question
// mark, hash or percent sign becomes %XX. An id such as a/../b therefore cannot add path segments
// or start a query.
TEST(HandleJobParts, TheJobIdIsOnePathSegment) {
  EXPECT_EQ(JobCallPath("0a1b2c3d-x_y.z~", "start"), "/relay/jobs/0a1b2c3d-x_y.z~/start");
  EXPECT_EQ(JobCallPath("a/../b c?d#e%", "finish"), "/relay/jobs/a%2F..%2Fb%20c%3Fd%23e%25/finish");
}

// The limit is start plus budget, less the time now and 20,000 ms, but never below 5,000. In the
// second case 1,000 + 600,000 - 61,000 - 20,000 gives 520,000. A zero or negative budget lands on
// the floor, and the minutes are capped at 1,000,000,000 before they are multiplied.
TEST(HandleJobParts, TheBuildGetsTheRestOfTheBudgetLessTwentySecondsAndAtLeastFive) {
  struct {
    int64_t Start, Minutes, Now, Limit;
  } cases[] = {
      {1000, 10, 1000, 580000},        // nothing used yet
      {1000, 10, 61000, 520000},       // a minute of download and extraction
      {0, 10, 575000, 5000},           // almost used up
      {0, 0, 0, 5000},                 // no budget at all
      {0, -3, 0, 5000},
      {0, 30, 0, 1780000},
      {0, 9000000000000LL, 0, 1000000000LL * 60000 - 20000},  // bounded, never overflowing
  };
  for (const auto& c : cases) EXPECT_EQ(BuildTimeLimitMs(c.Start, c.Minutes, c.Now), c.Limit) << c.Minutes;
}

// Whole strings are compared, so moving a member fails the test even though the JSON would mean
// the same.
TEST(HandleJobParts, ResultAndFinishTextsKeepTheirMemberOrder) {
  TBuildSummary s;
  s.ExitCode = -1;
  s.ErrorCount = 2;
  s.WarningCount = 3;
  s.DurationMs = 125400;
  s.TimedOut = true;
  s.Compiler = "fpc";
  s.CompilerVersion = "3.2.2";
  EXPECT_EQ(ResultJsonText(s),
            "{\"exit_code\":-1,\"error_count\":2,\"warning_count\":3,\"duration_ms\":125400,\"compiler\":\"fpc\","
            "\"compiler_version\":\"3.2.2\",\"timed_out\":true}");
  EXPECT_EQ(ResultJsonText(TBuildSummary()),
            "{\"exit_code\":0,\"error_count\":0,\"warning_count\":0,\"duration_ms\":0,\"compiler\":\"\","
            "\"compiler_version\":\"\",\"timed_out\":false}");
  // The finish body leaves out the compiler and the timeout flag and adds the lines instead.
  // Quotes inside a line must come out escaped.
  EXPECT_EQ(FinishBodyText(s, {"P.dpr(3) Error: \"x\"", "error: stop"}),
            "{\"exit_code\":-1,\"error_count\":2,\"warning_count\":3,\"duration_ms\":125400,"
            "\"lines\":[\"P.dpr(3) Error: \\\"x\\\"\",\"error: stop\"]}");
  EXPECT_EQ(FinishBodyText(TBuildSummary(), {}),
            "{\"exit_code\":0,\"error_count\":0,\"warning_count\":0,\"duration_ms\":0,\"lines\":[]}");
}

TEST(HandleJobParts, TheSummaryShowsSecondsWithOneDecimalInTheLocalesForm) {
  // The separator is asked of the system, so the expected texts hold on a machine that writes 2,3
  // as well as on one that writes 2.3.
  const std::string sep = LocaleDecimalSeparator();
  TBuildSummary s;
  s.ErrorCount = 1;
  s.WarningCount = 4;
  struct {
    int64_t Ms;
    std::string Seconds;
  } cases[] = {{2340, "2" + sep + "3"}, {49, "0" + sep + "0"}, {125400, "125" + sep + "4"}, {0, "0" + sep + "0"}};
  for (const auto& c : cases) {
    s.DurationMs = c.Ms;
    EXPECT_EQ(JobSummaryText("done", s), "done: 1 error(s), 4 warning(s), " + c.Seconds + " s");
  }
  EXPECT_EQ(JobSummaryText("", TBuildSummary()), ": 0 error(s), 0 warning(s), 0" + sep + "0 s");
}

TEST(HandleJobParts, OutputEntriesAreNamedBelowTheirFolderWithSlashes) {
  test::TempDir dir;
  dir.Write("build/out/Hello", "program");
  dir.Write("build/out/sub/b.txt", "b");
  dir.Write("build/out/Big/A.txt", "a");
  dir.Write("build/out/a.dat", "x");
  dir.Write("build/out/link123.res", "what a failed link left");
  TOutputEntries entries = ListOutputEntries(THeldFolder(dir.Path()));
  TStringList listed;
  ListFiles(dir.File("build/out"), listed);
  // The linker's leftover must be missing from the entries, so it is taken out of the expected
  // list too.
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [](const std::string& f) { return EndsWith(f, "link123.res"); }),
               listed.end());
  TStringList expectedFiles, expectedNames;
  for (const std::string& path : listed) {
    // The extra 1 skips the delimiter after the folder's path, leaving for example sub/b.txt.
    const std::string below = ReplaceChar(path.substr(dir.File("build/out").size() + 1), PathDelim(), '/');
    expectedFiles.push_back("build/out/" + below);
    expectedNames.push_back("output/" + below);
  }
  // Files and Names run in parallel, in the order ListFiles gives: the same index means the same
  // file.
  EXPECT_EQ(entries.Files, expectedFiles);
  EXPECT_EQ(entries.Names, expectedNames);
  // 7 bytes of "program" and one each for the three small files; link123.res is not counted.
  EXPECT_EQ(entries.Bytes, 10u);
  EXPECT_TRUE(entries.LeftOut.empty());
  // The lists above came from ListFiles, so these fixed names make sure that it found the files at
  // all.
  for (const char* n : {"output/Hello", "output/sub/b.txt", "output/Big/A.txt", "output/a.dat"})
    EXPECT_NE(std::find(entries.Names.begin(), entries.Names.end(), n), entries.Names.end()) << n;
}

TEST(HandleJobParts, AnEmptyOrMissingOutputFolderAddsNothing) {
  test::TempDir dir;
  // This has to be listed before the next line creates the folder, or both cases would test an
  // empty one.
  TOutputEntries missing = ListOutputEntries(THeldFolder(dir.Path()));
  ForceDirectories(dir.File("build/out"));
  TOutputEntries empty = ListOutputEntries(THeldFolder(dir.Path()));
  for (const TOutputEntries& entries : {missing, empty}) {
    EXPECT_TRUE(entries.Files.empty());
    EXPECT_TRUE(entries.Names.empty());
    EXPECT_TRUE(entries.LeftOut.empty());
  }
}

}  // namespace
}  // namespace relay
