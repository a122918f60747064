// Hiding local paths, counting compiler diagnostics, and the connector's own lines in build.log.
#include <gtest/gtest.h>

#include <optional>

#include "base/utf8.h"
#include "compile/diagnostics.h"
#include "compile/job_folder.h"
#include "config/scoped_env.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/text_file.h"
#include "support/test_support.h"

namespace relay {
namespace {

// The text with every backslash turned into this platform's separator.
std::string N(const std::string& text) { return ReplaceChar(text, '\\', PathDelim()); }

// The shortest form depends on how deep a path goes: build\src vanishes with its separator, build
// vanishes in front of another folder's name, and the job folder alone becomes a dot. So
// C:\work\job1\build\src\a.pas shows as a.pas, and C:\work\job1\build\out\P.exe as out\P.exe. The
// profile folder is replaced by its alias, after the job folder has had its turn.
TEST(HideLocalPaths, JobFolderAndProfileForms) {
  // The alias text is asked for and not written out, so the expected strings follow whatever the
  // platform uses.
  const std::string shown = ProfileFolderAlias().Shown;
  struct Case {
    const char* description;
    std::string jobDir;
    // Unset (nullopt) and set to an empty string are separate cases; neither may lead to a
    // replacement.
    std::optional<std::string> profile;
    std::string text;
    std::string expected;
  };
  // Drive letters stay on every platform and N changes just the separators, so with '/' this is
  // C:/work/job1. Nothing here has to exist on disk, as the paths are handled as text.
  const std::string job = N("C:\\work\\job1");
  const std::string profile = N("C:\\Users\\al");
  const Case cases[] = {
      {"project file relative to src", job, profile,
       N("C:\\work\\job1\\build\\src\\Unit1.pas(12) Error: E2003 Undeclared identifier: 'x'"),
       "Unit1.pas(12) Error: E2003 Undeclared identifier: 'x'"},
      {"letter case ignored, other folders relative to the job", job, profile, N("c:\\WORK\\job1\\build\\out\\P.exe"),
       N("out\\P.exe")},
      {"the job folder alone", job, profile, N("C:\\work\\job1"), "."},
      {"src without its separator", job, profile, N("in C:\\work\\job1\\build\\src"), "in src"},
      {"every occurrence", job, profile, N("C:\\work\\job1\\build\\src\\a.pas;C:\\work\\job1\\build\\src\\b.pas C:\\work\\job1"),
       "a.pas;b.pas ."},
      {"job folder given with its separator", job + PathDelim(), profile, N("C:\\work\\job1\\build\\src\\a.pas C:\\work\\job1"),
       "a.pas ."},
      {"profile folder by its name", job, profile, N("C:\\Users\\AL\\Documents\\x.pas"), N(shown + "\\Documents\\x.pas")},
      {"job folder inside the profile goes first", N("C:\\Users\\al\\jobs\\j1"), profile,
       N("C:\\Users\\al\\jobs\\j1\\build\\src\\U.pas C:\\Users\\al\\jobs\\j1\\build\\out C:\\Users\\al\\x"), N("U.pas out " + shown + "\\x")},
      {"profile not set", job, std::nullopt, N("C:\\Users\\al\\x C:\\work\\job1\\build\\src\\a.pas"), N("C:\\Users\\al\\x a.pas")},
      {"profile empty", job, "", N("C:\\Users\\al\\x"), N("C:\\Users\\al\\x")},
      // A profile or job folder that is only a root would remove every separator.
      {"profile only a separator", job, std::string(1, PathDelim()), N("C:\\Users\\al\\x"), N("C:\\Users\\al\\x")},
      {"job folder empty", "", profile, N("\\src\\a.pas \\b"), N("\\src\\a.pas \\b")},
      {"job folder only a separator", std::string(1, PathDelim()), profile, N("\\src\\a.pas \\b"), N("\\src\\a.pas \\b")},
  };
  for (const Case& c : cases) {
    // HideLocalPaths takes no profile parameter and finds the folder through this variable, so it
    // must be set before the call and anew for each row.
    test::ScopedEnv env(ProfileFolderAlias().Variable, c.profile);
    EXPECT_EQ(HideLocalPaths(c.text, c.jobDir), c.expected) << c.description;
  }
}

// Errors and warnings share one list in the order of the log, so in each row the two counts add up
// to the number of expected lines. Hints and other text appear in neither.
struct TDiagnosticsCase {
  const char* description;
  std::string text;
  TStringList expectedLines;
  int errors;
  int warnings;
};

// A line is cleaned first, then classified, then compared with those already seen. The order shows
// in "warning W1: x [a: error b.dproj]": with the suffix still on, ": error " would make it an
// error, but once the suffix is gone it is a warning. CR, LF and CRLF all end a line, and an error
// word counts at the start of a line or after the colon or bracket that ends a position, so "my
// error: b" is ignored.
TEST(ReadDiagnostics, ClassifiesAndCountsDistinctLines) {
  const TDiagnosticsCase cases[] = {
      {"error, hint, fatal, plain error",
       "Unit1.pas(12) Error: E2003 Undeclared identifier: 'x'\r\nUnit1.pas(3,10) Hint: H2164 i\r\n"
       "Fatal: Compilation aborted\r\nerror: something\r\n",
       {"Unit1.pas(12) Error: E2003 Undeclared identifier: 'x'", "Fatal: Compilation aborted", "error: something"}, 3, 0},
      {"warnings of both shapes", "Unit1.pas(5) Warning: W1000 x\nU.pas(5): warning W1: y\n",
       {"Unit1.pas(5) Warning: W1000 x", "U.pas(5): warning W1: y"}, 0, 2},
      {"error and warning on one line count as an error", "a.pas(1): error E1: x: warning y",
       {"a.pas(1): error E1: x: warning y"}, 1, 0},
      {"the remaining error shapes", "x: fatal F1\ny) fatal: z\nP.pas(1): Error E2: w\n",
       {"x: fatal F1", "y) fatal: z", "P.pas(1): Error E2: w"}, 3, 0},
      {"not at the start", "xfatal: a\nmy error: b\n", {}, 0, 0},
      {"duplicates counted once, letter case counts", "a.pas(1) Error: x\r\na.pas(1) Error: x\ra.pas(1) ERROR: x\n",
       {"a.pas(1) Error: x", "a.pas(1) ERROR: x"}, 2, 0},
      {"blanks and control characters trimmed before comparing", "  a.pas(1) Error: x\t\n\x01" "a.pas(1) Error: x  \n\n   \n",
       {"a.pas(1) Error: x"}, 1, 0},
      {"project suffix removed before comparing", "U.pas(1): error E1: x [P.dproj]\nU.pas(1): error E1: x  [G.GROUPPROJ]\n",
       {"U.pas(1): error E1: x"}, 1, 0},
      {"suffix kept: no blank before it", "U.pas(1): error E1: x[P.dproj]", {"U.pas(1): error E1: x[P.dproj]"}, 1, 0},
      {"suffix kept: not a project", "U.pas(1): error E1: x [x]", {"U.pas(1): error E1: x [x]"}, 1, 0},
      {"suffix kept: bracket first", "[a: error P.dproj]", {"[a: error P.dproj]"}, 1, 0},
      {"suffix decides the class", "U.pas(1): warning W1: x [a: error b.dproj]", {"U.pas(1): warning W1: x"}, 0, 1},
      {"only the last bracket", "e: error [a] [P.dproj]", {"e: error [a]"}, 1, 0},
      {"empty text", "", {}, 0, 0},
  };
  for (const TDiagnosticsCase& c : cases) {
    TStringList lines;
    // Starting at -1 proves that both counts are assigned on every call, also for an empty text,
    // where they must come back as 0.
    int errors = -1, warnings = -1;
    ReadDiagnostics(c.text, lines, errors, warnings);
    EXPECT_EQ(lines, c.expectedLines) << c.description;
    EXPECT_EQ(errors, c.errors) << c.description;
    EXPECT_EQ(warnings, c.warnings) << c.description;
  }
}

// The bound of 200 applies to the list and not to the counts: numbers 0 to 249 give 250 errors,
// while the last line listed is number 199.
TEST(ReadDiagnostics, ListsAtMostTwoHundredLines) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += Format("U.pas(%d) Error: E1 x\r\n", i);
  TStringList lines;
  int errors = 0, warnings = 0;
  ReadDiagnostics(text, lines, errors, warnings);
  EXPECT_EQ(errors, 250);
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.back(), "U.pas(199) Error: E1 x");

  // With 199 lines already present there is room for one more, so the first line of the text,
  // number 0, ends the list. The bound covers the whole list and not what one call adds.
  TStringList started(199, "earlier");
  ReadDiagnostics(text, started, errors, warnings);
  // The count was 250 before this second call; adding to it would give 500, so the call starts its
  // counts afresh.
  EXPECT_EQ(errors, 250);
  ASSERT_EQ(started.size(), 200u);
  EXPECT_EQ(started.back(), "U.pas(0) Error: E1 x");
}

// RecordBuildError changes three things together: the summary, the list and the log file. The
// "error: " prefix is added by the call, so the caller passes the bare reason.
TEST(RecordBuildError, AppendsTheLineToListAndLog) {
  test::TempDir dir;
  std::string logPath = dir.File("build.log");
  TBuildSummary summary;
  summary.ErrorCount = 2;
  TStringList lines(200, "full");
  RecordBuildError(summary, lines, "Project file \"x.dpr\" is not in the zip.", logPath);
  EXPECT_EQ(summary.ExitCode, 1);
  EXPECT_EQ(summary.ErrorCount, 3);
  ASSERT_EQ(lines.size(), 201u);  // not held to the bound
  EXPECT_EQ(lines.back(), "error: Project file \"x.dpr\" is not in the zip.");
  // No log was written beforehand, so the first call also has to create the file.
  EXPECT_EQ(ReadFileBytes(logPath), "error: Project file \"x.dpr\" is not in the zip.\r\n");

  // A second record must append to the log and leave the first line in place; the error count goes
  // from 3 to 4.
  RecordBuildError(summary, lines, "second", logPath);
  EXPECT_EQ(summary.ErrorCount, 4);
  EXPECT_EQ(ReadFileBytes(logPath), "error: Project file \"x.dpr\" is not in the zip.\r\nerror: second\r\n");
}

// A refusal names the folders it judged, and those hold the user's name: the line that goes
// to the service, and build.log that goes with the result, show them only in hidden form.
TEST(RecordBuildError, RefusalReasonsLeaveWithTheLocalPathsHidden) {
  test::TempDir dir;
  const TProfileAlias profile = ProfileFolderAlias();
  const std::string home = dir.File("home/ivan");
  // The variable has to point at the made-up home before anything is recorded, because the profile
  // folder is looked up when the lines are hidden.
  test::ScopedEnv profileDir(profile.Variable, home);
  // The job folder lies inside the home on purpose. If the profile were replaced first, the path
  // of x.pas would no longer match the job folder and would show as the alias followed by the rest
  // of the path.
  const TJobFolder folder = JobFolderAt(dir.File("home/ivan/jobs/0a1b"));
  ASSERT_TRUE(ForceDirectories(folder.Root));
  const std::string settings = JoinPath(home, ".config");
  // One reason mixes the cases: a path below the home, the home by itself, and a source file that
  // must shrink to its bare name.
  const std::string reason = "The settings folder " + settings + " is inside " + home +
                             ", which builds may read. " + JoinPath(folder.Src, "x.pas") + " was not read.";
  const std::string hidden = "The settings folder " + profile.Shown + PathDelim() + ".config is inside " +
                             profile.Shown + ", which builds may read. x.pas was not read.";
  TBuildSummary summary;
  TStringList lines;
  RecordBuildError(summary, lines, reason, folder.BuildLog);
  // Warnings take the same way as errors, through hiding to list and log, with "warning: " as the
  // prefix.
  RecordBuildWarning(summary, lines, settings + " was left out.", folder.BuildLog);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "error: " + hidden);
  EXPECT_EQ(lines[1], "warning: " + profile.Shown + PathDelim() + ".config was left out.");
  std::string log = ReadFileBytes(folder.BuildLog);
  // The search for the home covers both recorded lines. The check after it makes sure that the log
  // really holds the hidden text and did not pass by being empty.
  EXPECT_EQ(log.find(home), std::string::npos) << log;
  EXPECT_NE(log.find(hidden), std::string::npos) << log;
}

// Appending plain bytes to a UTF-16 log would make it unreadable, so the new line must be encoded
// like the rest. The old log has no final line break; one is added before the new line, and the
// lone LF becomes CRLF.
TEST(RecordBuildError, KeepsTheLogEncoding) {
  test::TempDir dir;
  std::string logPath = dir.Write("build.log", EncodeTextBytes("line one\n\xC3\xA9", TTextEncoding::Utf16LE));
  TBuildSummary summary;
  TStringList lines;
  RecordBuildError(summary, lines, "r", logPath);
  EXPECT_EQ(ReadFileBytes(logPath), EncodeTextBytes("line one\r\n\xC3\xA9\r\nerror: r\r\n", TTextEncoding::Utf16LE));
}

// The log's own errors are counted first, and then at most one line is added. An exit code other
// than 0 adds one when the log shows no error. A time limit adds one in either case, sets the exit
// code to -1 and takes the place of the exit-code line, so one logged error gives a count of 2. An
// exit code of 0 stands even beside three error lines.
TEST(FinishBuildLog, AddsTheConnectorsLines) {
  struct Case {
    const char* description;
    int exitCode;
    bool timedOut;
    // The message shows whole seconds, cut and not rounded: 125400 ms gives 125 and 999 ms gives
    // 0. The summary's own value must stay as it was.
    int64_t durationMs;
    std::string log;
    int expectedExitCode;
    int expectedErrors;
    std::string addedLine;  // empty: none
  };
  const Case cases[] = {
      {"exit code without an error line", 2, false, 900, "Compiling\r\n", 2, 1,
       "error: The compiler exited with code 2; see build.log."},
      {"negative exit code", -1073741819, false, 900, "", -1073741819, 1,
       "error: The compiler exited with code -1073741819; see build.log."},
      {"exit code with error lines", 1, false, 900, "a.pas(1) Error: x\r\n", 1, 1, ""},
      {"success with error lines", 0, false, 900, "a(1) Error: x\nb(1) Error: x\nc(1) Error: x\n", 0, 3, ""},
      {"clean success", 0, false, 900, "a(1) Warning: x\n", 0, 0, ""},
      {"time limit after the real running time", 0, true, 125400, "a(1) Error: x\n", -1, 2,
       "error: The build was stopped after 125 seconds (the relay's time limit)."},
      {"time limit with a failing exit code adds no exit-code line", 1, true, 999, "", -1, 1,
       "error: The build was stopped after 0 seconds (the relay's time limit)."},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string logPath = dir.Write("build.log", c.log);
    TBuildSummary summary;
    summary.ExitCode = c.exitCode;
    summary.TimedOut = c.timedOut;
    summary.DurationMs = c.durationMs;
    summary.ErrorCount = 99;  // replaced by the count of the log
    // A full list takes none of the log's lines, yet the counts must still be right. It also makes
    // any growth to 201 the work of the added line.
    TStringList lines(200, "full");
    FinishBuildLog(summary, lines, dir.Path(), logPath);
    EXPECT_EQ(summary.ExitCode, c.expectedExitCode) << c.description;
    EXPECT_EQ(summary.ErrorCount, c.expectedErrors) << c.description;
    EXPECT_EQ(summary.DurationMs, c.durationMs) << c.description;
    std::string expectedLog;
    // The whole log is written back with CRLF, even when no line is added, so an LF in the input
    // is expected as CRLF here.
    for (const std::string& line : SplitLines(c.log)) expectedLog += line + "\r\n";
    if (!c.addedLine.empty()) expectedLog += c.addedLine + "\r\n";
    EXPECT_EQ(ReadFileBytes(logPath), expectedLog) << c.description;
    if (c.addedLine.empty()) {
      EXPECT_EQ(lines.size(), 200u) << c.description;
    } else {
      ASSERT_EQ(lines.size(), 201u) << c.description;  // the connector's line is not held to the bound
      EXPECT_EQ(lines.back(), c.addedLine) << c.description;
    }
  }
}

// A limit is named when the build failed, the log or exit code points to it, and that limit is set
// in the summary. Without the limit, the general exit-code line appears; with exit code 0, words
// about memory in the log mean nothing.
TEST(FinishBuildLog, NamesTheLimitThatStoppedTheBuild) {
  TBuildLimits all;
  // The 4 is widened to 64 bits before the shift, since 4 GiB (4294967296 bytes) does not fit a
  // 32-bit int.
  all.MemoryBytes = int64_t{4} << 30;
  all.Processes = 256;
  all.FileBytes = int64_t{4} << 30;
  struct Case {
    const char* description;
    int exitCode;
    bool timedOut;
    std::string log;
    TBuildLimits limits;
    std::string addedLine;  // empty: none
  };
  const Case cases[] = {
      {"no memory", 1, false, "Fatal: No memory left\n", all,
       "error: The build used more memory than this machine allows (4 GiB)."},
      {"no memory without a limit", 1, false, "what(): std::bad_alloc\n", TBuildLimits{},
       "error: The compiler exited with code 1; see build.log."},
      {"a clean build that speaks of memory", 0, false, "Out of memory? No.\n", all, ""},
      {"no process", 2, false, "sh: 1: Cannot fork\n", all,
       "error: The build started more processes than this machine allows (256)."},
      {"a file too large", 153, false, "", all, "error: The build wrote a larger file than this machine allows (4 GiB)."},
      {"the machine's time", 0, true, "", TBuildLimits{0, 0, 0, 60},
       "error: The build took longer than this machine allows (60 minutes)."},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string logPath = dir.Write("build.log", c.log);
    TBuildSummary summary;
    summary.ExitCode = c.exitCode;
    summary.TimedOut = c.timedOut;
    summary.Limits = c.limits;
    TStringList lines;
    FinishBuildLog(summary, lines, dir.Path(), logPath);
    if (c.addedLine.empty()) {
      EXPECT_TRUE(lines.empty()) << c.description;
      // The checks below need an added line, so a row without one ends here.
      continue;
    }
    ASSERT_FALSE(lines.empty()) << c.description;
    EXPECT_EQ(lines.back(), c.addedLine) << c.description;
    // The added line must be the last one in both places, behind whatever the compiler wrote.
    EXPECT_EQ(SplitLines(ReadFileBytes(logPath)).back(), c.addedLine) << c.description;
    // The time-limit row starts with exit code 0, so this check fails if a stopped build could
    // still pass as a success.
    EXPECT_NE(summary.ExitCode, 0) << c.description;
  }
}

// The log is decoded, its paths hidden, and then encoded again. Both the input and the expected
// bytes go through EncodeTextBytes, so a wrong encoding or a changed byte-order mark shows as a
// difference.
TEST(FinishBuildLog, WritesBackInTheEncodingItWasReadIn) {
  const TTextEncoding encodings[] = {TTextEncoding::Ansi, TTextEncoding::Utf8Bom, TTextEncoding::Utf16LE,
                                     TTextEncoding::Utf16BE};
  for (TTextEncoding encoding : encodings) {
    test::TempDir dir;
    // With no profile folder set, the job folder is the one thing that can be hidden in this text.
    test::ScopedEnv env(ProfileFolderAlias().Variable, std::nullopt);
    std::string text = "Caf\xC3\xA9\n" + JoinPath(JobFolderAt(dir.Path()).Src, "a.pas") + "(1) Error: x\n";
    std::string logPath = dir.Write("build.log", EncodeTextBytes(text, encoding));
    TBuildSummary summary;
    TStringList lines;
    FinishBuildLog(summary, lines, dir.Path(), logPath);
    EXPECT_EQ(ReadFileBytes(logPath), EncodeTextBytes("Caf\xC3\xA9\r\na.pas(1) Error: x\r\n", encoding))
        << static_cast<int>(encoding);
    EXPECT_EQ(lines, TStringList{"a.pas(1) Error: x"});
  }
}

TEST(FinishBuildLog, LinesAreUtf8WhileTheLogKeepsTheCompilersBytes) {
  // A {$WARNING} with a Latin-1 byte, as Free Pascal prints it on Linux, and a UTF-8 log
  // (byte-order mark) that a compiler spoilt with a stray byte.
  const struct {
    const char* Description;
    std::string LogBytes;
    std::string Line;
  } cases[] = {
      {"no byte-order mark", "P.dpr(3,2) Warning: User defined: caf\xE9\n",
       // POSIX: the byte is not UTF-8 and shows as U+FFFD; Windows reads it in its code page.
       RepairUtf8(AnsiToUtf8("P.dpr(3,2) Warning: User defined: caf\xE9"))},
      {"UTF-8 with a stray byte", "\xEF\xBB\xBFP.dpr(4,1) Error: x\xFF\n", "P.dpr(4,1) Error: x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Description);
    test::TempDir dir;
    std::string logPath = dir.Write("build.log", c.LogBytes);
    TBuildSummary summary;
    TStringList lines;
    FinishBuildLog(summary, lines, dir.Path(), logPath);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.Line);
    EXPECT_TRUE(IsValidUtf8(lines[0]));
    // One row is a warning and the other an error, so the sum is checked: a damaged byte must not
    // stop a line from being classified.
    EXPECT_EQ(summary.ErrorCount + summary.WarningCount, 1);
    std::string written = ReadFileBytes(logPath);
    // Just the line ends may differ. The stray byte, listed as U+FFFD, must still be the original
    // byte in the log.
    EXPECT_EQ(written, ReplaceAll(c.LogBytes, "\n", "\r\n"));
  }
  // A refusal that names a file of another encoding is listed as UTF-8 as well.
  test::TempDir dir;
  TBuildSummary summary;
  TStringList lines;
  RecordBuildError(summary, lines, "\xE9.cfg is a compiler configuration file.", dir.File("build.log"));
  EXPECT_EQ(lines, TStringList{"error: \xEF\xBF\xBD.cfg is a compiler configuration file."});
}

// FinishBuildLog needs a log to read, whereas RecordBuildError creates one that is missing.
TEST(FinishBuildLog, MissingLogRaises) {
  test::TempDir dir;
  TBuildSummary summary;
  TStringList lines;
  EXPECT_ANY_THROW(FinishBuildLog(summary, lines, dir.Path(), dir.File("build.log")));
}

// A recorded compiler output moved into this test's job folder: the recorded folder becomes
// jobDir, and the separators of the path that follows it become this platform's.
std::string MoveToJobFolder(const std::string& text, const std::string& recordedDir, char recordedDelim,
                            const std::string& jobDir) {
  // A recorded path ends at the first of these characters, so in "hello.pas(5,12)" the conversion
  // stops at the bracket.
  const std::string pathEnd = " \t\r\n'\"()[]";
  std::string out;
  size_t pos = 0;
  // pos marks the end of what has been copied so far; each search resumes there, so the inserted
  // jobDir is never searched itself.
  for (size_t hit; (hit = text.find(recordedDir, pos)) != std::string::npos;) {
    out += text.substr(pos, hit - pos) + jobDir;
    // The loop leaves pos on the character that ended the path. Separators outside such a path, as
    // in /usr/bin/ppcx64, stay as recorded.
    for (pos = hit + recordedDir.size(); pos < text.size() && pathEnd.find(text[pos]) == std::string::npos; ++pos) {
      out += text[pos] == recordedDelim ? PathDelim() : text[pos];
    }
  }
  // Whatever follows the last hit is copied unchanged; without a hit, pos is still 0 and that is
  // the whole text.
  return out + text.substr(pos);
}

// These rows run recorded logs through hiding, classifying and counting at once. A failing exit
// code always comes with error lines here, so no line is added and the exit code stays.
TEST(FinishBuildLog, RealCompilerOutputs) {
  struct Case {
    const char* file;
    const char* recordedDir;
    char recordedDelim;
    int exitCode;
    TStringList expectedLines;  // backslashes stand for this platform's separator
    int errors;
    int warnings;
    std::string expectedInLog;  // a hidden path that the log shows afterwards
  };
  const Case cases[] = {
      {"fpc_error.log", "/tmp/relay-job1", '/', 1,
       {"hello.pas(5,12) Warning: Variable \"n\" does not seem to be initialized",
        "hello.pas(6,11) Error: Identifier not found \"missing\"",
        "hello.pas(8) Fatal: There were 1 errors compiling module, stopping", "Fatal: Compilation aborted",
        "Error: /usr/bin/ppcx64 returned an error exitcode"},
       4, 1, "\r\nCompiling hello.pas\r\n"},
      {"fpc_warning.log", "/tmp/relay-job1", '/', 0,
       {"util.pas(9,21) Warning: Local variable \"unused\" does not seem to be initialized"}, 0, 1,
       N("\r\nLinking out\\ok\r\n")},
      {"dcc_error.log", "C:\\work\\job1", '\\', 1,
       {"Unit1.pas(5) Warning: W1000 Symbol 'Foo' is deprecated", "Unit1.pas(12) Error: E2003 Undeclared identifier: 'x'",
        "Project1.dpr(8) Fatal: F2063 Could not compile used unit 'Unit1.pas'"},
       2, 1, "\r\nUnit1.pas(3,10) Hint: H2164 Variable 'i' is declared but never used\r\n"},
      {"msbuild_error.log", "C:\\work\\job1", '\\', 1,
       {"Unit1.pas(5): warning W1000: Symbol 'Foo' is deprecated", "Unit1.pas(12): error E2003: Undeclared identifier: 'x'",
        "P.dpr(9): error E1026: File not found: 'out\\P.res' [x]"},
       2, 1, "[P.dproj]\r\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // A fixed profile makes the result independent of the account that runs the test.
    test::ScopedEnv env(ProfileFolderAlias().Variable, N("C:\\Users\\nobody-here"));
    std::string recorded = ReadFileBytes(JoinPath(JoinPath(test::SourceDir(), N("tests\\compile\\fixtures")), c.file));
    // The recorded folder stands for the build area and not the job root, so that its src and out
    // folders land where the hiding expects them.
    std::string logPath = dir.Write("build.log", MoveToJobFolder(recorded, c.recordedDir, c.recordedDelim, JobFolderAt(dir.Path()).BuildArea));
    TBuildSummary summary;
    summary.ExitCode = c.exitCode;
    TStringList lines;
    FinishBuildLog(summary, lines, dir.Path(), logPath);
    TStringList expected;
    for (const std::string& line : c.expectedLines) expected.push_back(N(line));
    EXPECT_EQ(lines, expected) << c.file;
    EXPECT_EQ(summary.ErrorCount, c.errors) << c.file;
    EXPECT_EQ(summary.WarningCount, c.warnings) << c.file;
    EXPECT_EQ(summary.ExitCode, c.exitCode) << c.file;
    std::string log = ReadFileBytes(logPath);
    // The log keeps what the list leaves out: a hint line stays, and so does the [P.dproj] suffix
    // that is cut from a listed line.
    EXPECT_NE(log.find(c.expectedInLog), std::string::npos) << c.file << "\n" << log;
    // The folder is searched without its final separator, so a mention of the folder alone would
    // be found too.
    EXPECT_EQ(FindText(log, ExcludeTrailingDelim(dir.Path())), std::string::npos) << c.file << "\n" << log;
  }
}

}  // namespace
}  // namespace relay
