// The autostart command's rules: the task's command line, the default log, wrong values.
#include <gtest/gtest.h>

#include "app/logon_task.h"
#include "app/program.h"
#include "base/errors.h"
#include "config/settings.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

struct TQuoteCase {
  const char* Description;
  std::string Config;
  std::string Log;
  std::string Arguments;
};

TEST(Autostart, ArgumentsAreQuotedAsWindowsProgramsReadThem) {
  const TQuoteCase cases[] = {
      {"plain paths", "C:\\a\\relay.ini", "C:\\a\\relay.log", "run --config \"C:\\a\\relay.ini\" --log \"C:\\a\\relay.log\""},
      {"blanks", "C:\\My Files\\r.ini", "D:\\l o g", "run --config \"C:\\My Files\\r.ini\" --log \"D:\\l o g\""},
      // A backslash before the closing quote would escape it and swallow the next argument.
      {"trailing backslash", "C:\\dir\\", "x", "run --config \"C:\\dir\\\\\" --log \"x\""},
      {"embedded quote", "a\"b", "a\\\"b", "run --config \"a\\\"b\" --log \"a\\\\\\\"b\""},
      {"empty", "", "", "run --config \"\" --log \"\""},
  };
  for (const TQuoteCase& c : cases) {
    SCOPED_TRACE(c.Description);
    EXPECT_EQ(AutostartArguments(c.Config, c.Log), c.Arguments);
  }
}

TEST(Autostart, TheOptionsGivenWithOnAreKeptWithTheirPathsMadeAbsolute) {
  const std::vector<std::string> given = {"--work", "jobs", "--fpc", "bin/fpc", "--no-scan", "--rsvars", "r.bat",
                                          "--server", "http://127.0.0.1:8080", "--delphi", "off", "--fpc", "off",
                                          "--no-confine", "--allow-build-events", "--keep", "--work", "--odd"};
  const std::vector<std::string> kept = {"--work", FullPath("jobs"), "--fpc", FullPath("bin/fpc"), "--no-scan",
                                         "--rsvars", FullPath("r.bat"), "--server", "http://127.0.0.1:8080",
                                         "--delphi", "off", "--fpc", "off", "--no-confine", "--allow-build-events",
                                         "--keep", "--work", FullPath("--odd")};
  EXPECT_EQ(AutostartKeptOptions(given), kept);
  EXPECT_EQ(AutostartArguments("C:\\r.ini", "C:\\r.log", {"--work", "C:\\My Jobs", "--no-scan"}),
            "run --config \"C:\\r.ini\" --log \"C:\\r.log\" \"--work\" \"C:\\My Jobs\" \"--no-scan\"");
  try {
    AutostartKeptOptions({"--no-scan", "--once"});
    ADD_FAILURE() << "--once was kept";
  } catch (const ERelayError& e) {
    EXPECT_NE(std::string(e.what()).find("does not keep --once"), std::string::npos) << e.what();
  }
}

// The task starts in the exe's folder: every path in it is absolute, and a settings file
// that is not there is refused before anything is registered.
TEST(Autostart, TheTaskNamesTheSettingsAndTheLogByFullPathAndNeedsTheSettingsFile) {
  test::TempDir dir;
  TRelayOptions opts{};
  opts.ConfigFile = dir.File("missing.ini");
  try {
    AutostartTask(opts, dir.File("relay.log"));
    ADD_FAILURE() << "a missing settings file was taken";
  } catch (const ERelayError& e) {
    EXPECT_EQ(std::string(e.what()), "The settings file " + opts.ConfigFile + " does not exist. Run \"BrimtallowRelay "
                                     "setup\" first, or name an existing one with --config.");
  }
  opts.ConfigFile = dir.Write("relay.ini", "[relay]\n");
  opts.GivenOptions = {"--work", "jobs"};
  TLogonTask task = AutostartTask(opts, dir.File("relay.log"));
  EXPECT_EQ(task.Name, kAutostartTaskName);
  EXPECT_EQ(task.Program, OwnProgramPath());
  EXPECT_EQ(task.WorkingDir, ExtractFileDir(task.Program));
  EXPECT_EQ(task.Arguments, AutostartArguments(opts.ConfigFile, dir.File("relay.log"), {"--work", FullPath("jobs")}));
  if (PathDelim() == '\\') {
    EXPECT_FALSE(task.Program.empty());
  }
}

TEST(Autostart, TheDefaultLogSitsBesideTheDefaultJobsFolder) {
  TRelayOptions opts{};
  opts.ConfigFile = IncludeTrailingDelim("cfg") + "relay.ini";
  opts.WorkDir = "elsewhere";  // a chosen jobs folder does not move the log
  std::string jobs = ExcludeTrailingDelim(DefaultWorkDir(opts.ConfigFile));
  EXPECT_EQ(DefaultAutostartLogFile(opts), IncludeTrailingDelim(ExtractFileDir(jobs)) + "relay.log");
}

TEST(Autostart, TakesOnlyOnOrOff) {
  TRelayOptions opts{};
  for (const char* value : {"", "On", "yes", "1", "of"}) {
    SCOPED_TRACE(value);
    try {
      RunAutostart(value, opts);
      ADD_FAILURE() << "accepted";
    } catch (const ERelayError& e) {
      EXPECT_STREQ(e.what(), "autostart takes on or off");
    }
  }
}

}  // namespace
}  // namespace relay
