// The process runner: quoting, output capture, exit codes, limits and the process tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/errors.h"
#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/process_children.h"
#include "support/process_probe.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::ChildArgs;
using test::TempDir;
using test::TestExecutable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Two minutes, in two roles: the limit for runs that should end by themselves, and the sleep of
// children that the runner is expected to kill.
constexpr int64_t kLongMs = 120000;

// Flushes after each line because the two streams buffer separately: without it, lines written in
// turn to both could reach the shared log in another order.
void PrintLine(std::FILE* stream, const std::string& text) {
  std::fputs((text + "\n").c_str(), stream);
  std::fflush(stream);
}

// Two digits for each byte, so that arguments with tabs, quotes or nothing in them can be compared
// line by line. The unsigned char keeps a byte such as 0xE9 at "e9" instead of a sign-extended
// "ffffffe9".
std::string Hex(const std::string& s) {
  std::string r;
  for (unsigned char c : s) r += Format("%02x", c);
  return r;
}

// Writes the file whole under its final name, so a reader never sees it half written.
void WriteWhole(const std::string& path, const std::string& text) {
  // Waiting tests look only for the final name, so it must not exist before the text is complete;
  // a process id read too early would be missing or cut short.
  WriteFileBytes(path + ".part", text);
  std::rename((path + ".part").c_str(), path.c_str());
}

}  // namespace

// "out TEXT" / "err TEXT" pairs, each written and flushed in turn.
RELAY_CHILD_MODE(proc_print) {
  // The bound i + 1 < argc leaves out a last word that has no text after it.
  for (int i = 1; i + 1 < argc; i += 2) PrintLine(std::string(argv[i]) == "err" ? stderr : stdout, argv[i + 1]);
  return 0;
}

RELAY_CHILD_MODE(proc_sleep) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(argv[1])));
  return 0;
}

RELAY_CHILD_MODE(proc_exit) { return std::atoi(argv[1]); }

RELAY_CHILD_MODE(proc_env) {
  TStringList env;
  ReadEnvironment(env);
  for (const std::string& entry : env) PrintLine(stdout, entry);
  return 0;
}

RELAY_CHILD_MODE(proc_cwd) {
  PrintLine(stdout, CurrentDir());
  return 0;
}

RELAY_CHILD_MODE(proc_args) {
  for (int i = 1; i < argc; ++i) PrintLine(stdout, Hex(argv[i]));
  return 0;
}

RELAY_CHILD_MODE(proc_stdin) {
  // Counts up to end of file, so an input that is open but silent would block here until the time
  // limit.
  size_t n = 0;
  while (std::fgetc(stdin) != EOF) ++n;
  PrintLine(stdout, Format("read %zu", n));
  return 0;
}

RELAY_CHILD_MODE(proc_marker) {
  WriteFileBytes(argv[1], "ran");
  return 0;
}

// PIDFILE [setsid]: announces its process id, then sleeps far beyond any test.
RELAY_CHILD_MODE(proc_sleeper) {
  // The new session comes before the file is written: whoever sees the file knows that the process
  // has already left its parent's session.
  if (argc > 2 && std::string(argv[2]) == "setsid" && !test::StartNewSession()) return 5;
  WriteWhole(argv[1], std::to_string(test::CurrentProcessId()));
  std::this_thread::sleep_for(std::chrono::milliseconds(kLongMs));
  return 0;
}

// PIDFILE exit|stay [setsid]: starts a sleeper, waits until it runs, then exits or stays.
RELAY_CHILD_MODE(proc_parent) {
  std::vector<std::string> sleeper{TestExecutable(), "--child=proc_sleeper", argv[1]};
  if (argc > 3) sleeper.push_back(argv[3]);
  // Returning only after the sleeper's file is there makes exit code 0 proof that a grandchild was
  // running; 6 means it never got that far.
  if (test::StartDetachedProcess(sleeper) < 0 || !test::WaitForFile(argv[1])) return 6;
  if (std::string(argv[2]) == "stay") std::this_thread::sleep_for(std::chrono::milliseconds(kLongMs));
  return 0;
}

namespace {

struct TQuoteCase {
  const char* Description;
  std::string Arg;
  std::string Quoted;
};

TEST(QuoteArgTest, FollowsTheWindowsSplittingRules) {
  // Quotes are added only for an empty argument or one with a blank, a tab or a quote. Backslashes
  // are doubled only before a quote, the closing one included: two before an inner quote become
  // four, plus one that escapes the quote, while "C:\dir\" needs no quotes and stays as it is.
  const TQuoteCase cases[] = {
      {"plain switch", "-B", "-B"},
      {"empty", "", "\"\""},
      {"blank", "C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      {"tab", "a\tb", "\"a\tb\""},
      {"lone quote", "a\"b", "\"a\\\"b\""},
      {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"trailing backslash with a blank", "a b\\", "\"a b\\\\\""},
      {"trailing backslash alone", "C:\\dir\\", "C:\\dir\\"},
      {"inner backslash", "a\\b c", "\"a\\b c\""},
      {"line break", "line\nbreak", "line\nbreak"},
  };
  for (const TQuoteCase& c : cases) EXPECT_EQ(QuoteArg(c.Arg), c.Quoted) << c.Description;
}

// GoogleTest builds a new fixture for each test, so each has its own folder, which is both the
// child's working folder and the place of its log.
class ProcessTest : public ::testing::Test {
protected:
  TRunResult Run(const std::string& mode, const TStringList& args, int64_t timeoutMs = kLongMs,
                 const TStringList* env = nullptr) {
    return RunProcess(TestExecutable(), ChildArgs(mode, args), Dir.Path(), env, LogFile(), timeoutMs);
  }
  std::string LogFile() const { return Dir.File("out.log"); }
  TStringList LogLines() const { return SplitLines(ReadFileBytes(LogFile())); }

  TempDir Dir;
};

TEST_F(ProcessTest, ArgumentsArriveAsGiven) {
  const TStringList args = {"", "two words", "quote\"inside", "trailing\\", "space and trailing\\",
                            "\\\\server\\share dir\\", "tab\there", "-B", "a\\\\\"b"};
  TRunResult r = Run("proc_args", args);
  ASSERT_EQ(r.ExitCode, 0);
  TStringList expected;
  for (const std::string& a : args) expected.push_back(Hex(a));
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(ProcessTest, BothStreamsLandInTheLogInOrder) {
  TRunResult r = Run("proc_print", {"out", "one", "err", "two", "out", "three"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_GE(r.DurationMs, 0);
  EXPECT_THAT(LogLines(), ElementsAre("one", "two", "three"));
}

TEST_F(ProcessTest, AnExistingLogIsEmptiedFirst) {
  WriteFileBytes(LogFile(), "left from an earlier run\n");
  TRunResult r = Run("proc_exit", {"0"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(FileSizeOf(LogFile()), 0);
}

TEST_F(ProcessTest, ReportsTheChildsExitCode) {
  // The codes stay below 256 because POSIX passes on only the low eight bits; 200 also shows that
  // a code above 127 does not turn negative.
  for (int code : {0, 3, 200}) EXPECT_EQ(Run("proc_exit", {std::to_string(code)}).ExitCode, code) << code;
}

TEST_F(ProcessTest, StandardInputIsEmpty) {
  EXPECT_EQ(Run("proc_stdin", {}).ExitCode, 0);
  EXPECT_THAT(LogLines(), ElementsAre("read 0"));
}

TEST_F(ProcessTest, RunsInTheGivenFolder) {
  ASSERT_EQ(Run("proc_cwd", {}).ExitCode, 0);
  TStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // Compares the folders themselves, not their names: the child may report the same folder spelled
  // differently, for instance with a symbolic link resolved.
  EXPECT_TRUE(std::filesystem::equivalent(FsPath(lines[0]), FsPath(Dir.Path()))) << lines[0];
}

TEST_F(ProcessTest, AGivenEnvironmentIsTheWholeEnvironment) {
  SetEnv("RELAY_PROCESS_TEST_OUTER", "must not arrive");
  // The empty entry must be dropped; in a Windows environment block an empty string marks the end,
  // so "RELAY_B" would be lost behind it.
  const TStringList env = {"RELAY_A=1", "", "RELAY_B=two words"};
  TRunResult r = Run("proc_env", {}, kLongMs, &env);
  // Unset before the first assertion, since a failing ASSERT leaves the test at once and the
  // variable would stay for later tests.
  UnsetEnv("RELAY_PROCESS_TEST_OUTER");
  ASSERT_EQ(r.ExitCode, 0);
  // Wine adds a few variables of its own to every process; nothing of ours may arrive.
  TStringList ours;
  // Empty lines are kept so that an empty entry that got through would show. The name is qualified
  // because the plain StartsWith is GoogleMock's matcher here.
  for (const std::string& line : LogLines())
    if (relay::StartsWith(line, "RELAY_") || line.empty()) ours.push_back(line);
  EXPECT_THAT(ours, ElementsAre("RELAY_A=1", "RELAY_B=two words"));
}

TEST_F(ProcessTest, WithoutAnEnvironmentTheChildInheritsOurs) {
  SetEnv("RELAY_PROCESS_TEST_INHERITED", "yes");
  TRunResult r = Run("proc_env", {});
  UnsetEnv("RELAY_PROCESS_TEST_INHERITED");
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_THAT(LogLines(), ::testing::Contains("RELAY_PROCESS_TEST_INHERITED=yes"));
}

TEST_F(ProcessTest, TheTimeLimitKillsTheChild) {
  // A limit of zero or below counts as already run out, not as no limit. A run that was cut off
  // reports exit code 1.
  for (int64_t limit : {int64_t{0}, int64_t{-5}, int64_t{300}}) {
    TRunResult r = Run("proc_sleep", {std::to_string(kLongMs)}, limit);
    EXPECT_TRUE(r.TimedOut) << limit;
    EXPECT_EQ(r.ExitCode, 1) << limit;
  }
}

TEST_F(ProcessTest, AGrandchildIsEndedWhenTheChildReturns) {
  std::string pidFile = Dir.File("grandchild.pid");
  TRunResult r = Run("proc_parent", {pidFile, "exit"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(r.TimedOut);
  int64_t pid = test::ReadPidFile(pidFile);
  // Without a real process id the check below would say nothing about a grandchild.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::ProcessEnded(pid));
}

TEST_F(ProcessTest, AGrandchildIsEndedWhenTheLimitRunsOut) {
  // The limit leaves the child ample time to start its grandchild before it is killed.
  std::string pidFile = Dir.File("grandchild.pid");
  TRunResult r = Run("proc_parent", {pidFile, "stay"}, 10000);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 1);
  int64_t pid = test::ReadPidFile(pidFile);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::ProcessEnded(pid));
}

TEST_F(ProcessTest, AMissingProgramCannotStart) {
  std::string missing = Dir.File("no-such-program.exe");
  try {
    RunProcess(missing, {}, Dir.Path(), nullptr, LogFile(), kLongMs);
    FAIL() << "no error";
  } catch (const ERelayError& e) {
    // Error 2 means "file not found" on both POSIX and Windows, so one text serves both.
    EXPECT_EQ(std::string(e.what()), "Cannot start " + missing + " (error 2)");
  }
  // The log is created before the program is started, so a failed start still leaves an empty one.
  EXPECT_TRUE(FileExists(LogFile()));
  EXPECT_EQ(FileSizeOf(LogFile()), 0);
}

TEST_F(ProcessTest, AMissingWorkingFolderCannotStart) {
  try {
    RunProcess(TestExecutable(), ChildArgs("proc_exit", {"0"}), Dir.File("missing"), nullptr, LogFile(), kLongMs);
    FAIL() << "no error";
  } catch (const ERelayError& e) {
    // Only the start of the message is compared, which leaves the system's error number open.
    EXPECT_THAT(e.what(), StartsWith("Cannot start " + TestExecutable() + " (error "));
  }
}

TEST_F(ProcessTest, AnUncreatableLogStartsNothing) {
  std::string log = Dir.File("missing/out.log");
  std::string marker = Dir.File("marker");
  try {
    // The marker's path is in a folder that exists, so a child that did run would leave it; its
    // absence shows that the log is opened first.
    RunProcess(TestExecutable(), ChildArgs("proc_marker", {marker}), Dir.Path(), nullptr, log, kLongMs);
    FAIL() << "no error";
  } catch (const ERelayError& e) {
    EXPECT_THAT(e.what(), StartsWith("Cannot create the build log " + log + " (error "));
    EXPECT_THAT(e.what(), ::testing::EndsWith(")"));
  }
  EXPECT_FALSE(FileExists(marker));
}

TEST(ReadEnvironmentTest, AppendsThisProcessEnvironment) {
  // The value holds a "=" of its own: the entry must come through whole, not cut at the second
  // one.
  SetEnv("RELAY_READ_ENV_PROBE", "a=b");
  TStringList list{"kept"};
  ReadEnvironment(list);
  UnsetEnv("RELAY_READ_ENV_PROBE");
  EXPECT_EQ(list.front(), "kept");
  EXPECT_THAT(list, ::testing::Contains("RELAY_READ_ENV_PROBE=a=b"));
}

}  // namespace
}  // namespace relay
