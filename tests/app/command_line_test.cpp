// The usage text and the two passes of the command-line parser.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/logon_task.h"
#include "base/constants.h"
#include "base/errors.h"
#include "config/scoped_env.h"
#include "config/settings.h"
#include "os/files.h"
#include "support/test_support.h"

namespace relay {
namespace {

using Args = std::vector<std::string>;

TEST(Usage, TextIsExact) {
  Args expected = {
      "Brimtallow Relay connector 1.0.0",
      "",
      "Usage:",
      "  BrimtallowRelay setup     save the machine token (and server) for this user",
      "  BrimtallowRelay check     show the compilers found and the settings",
      "  BrimtallowRelay verify    ask the service whether it accepts the machine token",
      "  BrimtallowRelay           connect and compile jobs until stopped",
      "",
      "Options:",
      "  --config FILE             settings file (default " + DefaultConfigFile() + ")",
      "  --server URL              Brimtallow address (default https://brimtallow.example)",
      "  --work DIR                folder for job files",
      "  --delphi VER|off          use only this BDS version (e.g. 23.0), or no Delphi",
      "  --rsvars FILE             use this rsvars.bat",
      "  --fpc PATH|off            Free Pascal compiler to use, or none",
      "  --allow-build-events      let .dproj build events run (the relay must allow them too)",
      "  --no-scan                 skip the source scan for paths outside the project (not advised)",
      "  --no-confine              let builds read and write outside their folder (not advised)",
      "  --keep                    keep job folders after each job",
      "  --once                    exit after one job",
      "  --log FILE                also write the log to FILE (kept below 10 MB, one old file)",
      "  --version                 show the version and exit",
      "",
      "The machine token can also come from the BRIMTALLOW_RELAY_TOKEN environment variable.",
  };
  // The command exists only where the platform has logon tasks.
  if (LogonTasksSupported())
    expected.insert(expected.begin() + 7, {"  BrimtallowRelay autostart on|off",
                                           "                            start hidden at each logon, with a log file "
                                           "(or no longer)"});
  Args lines = UsageLines();
  EXPECT_EQ(lines, expected);
  // The descriptions of the commands and options start in column 29.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("  ", 0) != 0) continue;
    ASSERT_GT(lines[i].size(), 29u);
    EXPECT_EQ(lines[i][27], ' ') << lines[i];
    EXPECT_NE(lines[i][28], ' ') << lines[i];
  }
}

class CommandLine : public testing::Test {
protected:
  test::TempDir FDir;
  // Keeps a token set on the machine out of the parsed options while the fixture lives;
  // EveryOptionSetsItsField relies on this when it expects an empty Token.
  test::ScopedEnv FNoToken{std::string(kTokenEnvVar), std::nullopt};
  std::string Ini() const { return FDir.File("relay.ini"); }

  // Parses with the settings file pointed at the test's folder unless the case names one.
  bool Parse(Args args, TRelayOptions& opts, std::string& mode) {
    // In front, so that a --config in the case itself comes later and wins, and so that the case's
    // last argument stays last, which the "needs a value" cases depend on.
    args.insert(args.begin(), {"--config", Ini()});
    // A fresh start lets one test parse twice into the same variable. The mode is left as it was,
    // because resetting it is the parser's own duty.
    opts = TRelayOptions{};
    return ParseCommandLine(args, opts, mode);
  }
  std::string ParseError(Args args) {
    TRelayOptions opts;
    std::string mode;
    try {
      // The capture must end on both paths: GoogleTest allows one stdout capture at a time, and
      // one left open would abort the next case. Only ERelayError is turned into text; another
      // exception would leave this method and fail the test.
      testing::internal::CaptureStdout();
      Parse(std::move(args), opts, mode);
      testing::internal::GetCapturedStdout();
    } catch (const ERelayError& e) {
      testing::internal::GetCapturedStdout();
      return e.what();
    }
    // Returned when the parse succeeds, or ends at a help word, so a case that wrongly passes
    // shows up as a plain mismatch of texts.
    return "no error";
  }
};

TEST_F(CommandLine, NoArgumentsIsRunModeWithLoadedSettings) {
  TRelayOptions opts;
  // A leftover value proves that the parser clears the mode even when no mode word is given.
  std::string mode = "stale";
  EXPECT_TRUE(Parse({}, opts, mode));
  EXPECT_EQ(mode, "");
  EXPECT_EQ(opts.ConfigFile, Ini());
  EXPECT_EQ(opts.Server, kDefaultServer);
  EXPECT_TRUE(opts.ScanSources);
  // With no folder in the arguments or the file, the job folder is derived from the path of the
  // settings file, so it follows --config.
  EXPECT_EQ(opts.WorkDir, DefaultWorkDir(Ini()));
}

TEST_F(CommandLine, EveryOptionSetsItsField) {
  TRelayOptions opts;
  std::string mode;
  EXPECT_TRUE(Parse({"--server", "http://127.0.0.1:1", "--work", "w", "--delphi", "off", "--rsvars", "r.bat",
                     "--fpc", "--weird", "--allow-build-events", "--no-scan", "--no-confine", "--keep", "--once",
                     "--log", "r.log", "check"},
                    opts, mode));
  EXPECT_EQ(mode, "check");
  EXPECT_EQ(opts.Server, "http://127.0.0.1:1");
  EXPECT_EQ(opts.WorkDir, "w");
  EXPECT_EQ(opts.DelphiOption, "off");
  EXPECT_EQ(opts.RsVars, "r.bat");
  EXPECT_EQ(opts.FpcOption, "--weird");  // a value is taken whatever it looks like
  EXPECT_EQ(opts.LogFile, "r.log");
  EXPECT_TRUE(opts.AllowBuildEvents);
  EXPECT_FALSE(opts.ScanSources);
  EXPECT_FALSE(opts.ConfineBuilds);
  EXPECT_TRUE(opts.KeepJobs);
  EXPECT_TRUE(opts.Once);
  EXPECT_EQ(opts.Token, "");
  // What a logon task must repeat: every option as given but the settings and log files.
  EXPECT_EQ(opts.GivenOptions, Args({"--server", "http://127.0.0.1:1", "--work", "w", "--delphi", "off", "--rsvars",
                                     "r.bat", "--fpc", "--weird", "--allow-build-events", "--no-scan", "--no-confine",
                                     "--keep", "--once"}));
}

TEST_F(CommandLine, AutostartIsAModeWordWithAValue) {
  TRelayOptions opts;
  std::string mode;
  EXPECT_TRUE(Parse({"--log", "x.log", "autostart", "off"}, opts, mode));
  EXPECT_EQ(mode, "autostart");
  EXPECT_EQ(opts.Autostart, "off");
  // "on" is consumed as the value of autostart; "check" is then a later mode word and replaces the
  // mode.
  EXPECT_TRUE(Parse({"autostart", "on", "check"}, opts, mode));
  EXPECT_EQ(mode, "check");
  EXPECT_EQ(ParseError({"autostart"}), "autostart needs a value");
}

struct TModeCase {
  Args Arguments;
  std::string Mode;
};

TEST_F(CommandLine, TheLastModeWordCounts) {
  const TModeCase cases[] = {
      {{"setup", "check"}, "check"}, {{"check", "setup"}, "setup"}, {{"check", "run"}, "run"},
      {{"--once", "setup"}, "setup"}, {{"--server", "check"}, ""}, {{"check", "verify"}, "verify"},
  };
  for (const TModeCase& c : cases) {
    TRelayOptions opts;
    std::string mode;
    EXPECT_TRUE(Parse(c.Arguments, opts, mode));
    EXPECT_EQ(mode, c.Mode);
  }
}

TEST_F(CommandLine, CommandLineOverridesTheFileButFlagsWorkOneWay) {
  // The file sets the server, the scan and both flags; the arguments name only the server. So one
  // value is overridden and three must come through from the file unchanged.
  FDir.Write("relay.ini", "[relay]\nserver=http://file\nkeep_jobs=1\n[safety]\nscan_sources=0\nallow_build_events=1\n");
  TRelayOptions opts;
  std::string mode;
  EXPECT_TRUE(Parse({"--server", "http://cli"}, opts, mode));
  EXPECT_EQ(opts.Server, "http://cli");
  // No option can switch the scan back on or build events and kept jobs off.
  EXPECT_FALSE(opts.ScanSources);
  EXPECT_TRUE(opts.AllowBuildEvents);
  EXPECT_TRUE(opts.KeepJobs);
}

TEST_F(CommandLine, ConfigIsFoundAnywhereInTheFirstPass) {
  std::string other = FDir.Write("other.ini", "[relay]\nserver=http://other\n");
  TRelayOptions opts;
  // relay.ini does not exist at this point, so the server below can only come from other.ini.
  std::string mode;
  // The last --config wins, and a second look at it in the second pass changes nothing.
  EXPECT_TRUE(Parse({"--config", other, "check"}, opts, mode));
  EXPECT_EQ(opts.ConfigFile, other);
  EXPECT_EQ(opts.Server, "http://other");

  // Behind an unknown word the settings are still loaded before the word is refused.
  FDir.Write("relay.ini", "[relay]\ntoken_protected=zz\n");
  // The bad number in the file is met while loading, in the first pass. Had the second pass run
  // first, the message would be about the unknown option "bogus".
  EXPECT_EQ(ParseError({"bogus"}), "'$zz' is not a valid integer value");
}

TEST_F(CommandLine, ErrorsNameTheArgument) {
  // Words are matched exactly: "--Server" and "Check" fail on their case, and "-help" is no help
  // word although "-h" is. In the case with "extra" the unknown word stands before --help, so the
  // error wins.
  const std::pair<Args, std::string> cases[] = {
      {{"--server"}, "--server needs a value"},
      {{"check", "--fpc"}, "--fpc needs a value"},
      {{"--config", Ini(), "--config"}, "--config needs a value"},
      // The first pass meets --config as the last argument before --work could take it.
      {{"--work", "--config"}, "--config needs a value"},
      {{"--Server", "x"}, "Unknown option \"--Server\". Run with --help."},
      {{"-help"}, "Unknown option \"-help\". Run with --help."},
      {{"Check"}, "Unknown option \"Check\". Run with --help."},
      {{"check", "extra", "--help"}, "Unknown option \"extra\". Run with --help."},
      {{""}, "Unknown option \"\". Run with --help."},
      // An empty value is no value, for every option that takes one and wherever it stands.
      {{"--work", ""}, "--work needs a value"},
      {{"--server", ""}, "--server needs a value"},
      {{"--delphi", "", "check"}, "--delphi needs a value"},
      {{"check", "--rsvars", ""}, "--rsvars needs a value"},
      {{"--fpc", ""}, "--fpc needs a value"},
      {{"--config", ""}, "--config needs a value"},
      {{"--once", "--config", "", "--work", "x"}, "--config needs a value"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(ParseError(args), message);
}

TEST_F(CommandLine, HelpEndsTheParseWherePassTwoMeetsIt) {
  // What follows the help word is not judged: "--bogus" is unknown and the last "--server" lacks
  // its value, yet neither raises an error. Words before it have already been accepted.
  for (const Args& args : {Args{"--help", "check"}, Args{"check", "--help"}, Args{"-h"}, Args{"/?", "--bogus"},
                           Args{"--once", "--help", "--server"}}) {
    TRelayOptions opts;
    std::string mode;
    testing::internal::CaptureStdout();
    bool go = Parse(args, opts, mode);
    std::string out = testing::internal::GetCapturedStdout();
    // False tells the caller to stop without running a mode, even where "check" was given.
    EXPECT_FALSE(go);
    EXPECT_EQ(out.rfind("Brimtallow Relay connector 1.0.0", 0), 0u) << out;
  }
  // As the value of an option the help word is just that value.
  TRelayOptions opts;
  std::string mode;
  // --server takes the next word whole, so the parse goes on and returns true.
  EXPECT_TRUE(Parse({"--server", "--help"}, opts, mode));
  EXPECT_EQ(opts.Server, "--help");
}

TEST_F(CommandLine, VersionPrintsOneLineWherePassTwoMeetsIt) {
  for (const Args& args : {Args{"--version"}, Args{"check", "--version"}, Args{"--version", "--bogus"},
                           Args{"--once", "--version", "--server"}}) {
    TRelayOptions opts;
    std::string mode;
    testing::internal::CaptureStdout();
    bool go = Parse(args, opts, mode);
    std::string out = testing::internal::GetCapturedStdout();
    std::erase(out, '\r');  // the Windows console's line ends
    EXPECT_FALSE(go);
    EXPECT_EQ(out, "Brimtallow Relay connector " + std::string(kConnectorVersion) + "\n");
  }
  EXPECT_EQ(VersionLine(), "Brimtallow Relay connector 1.0.0");
}

}  // namespace
}  // namespace relay
