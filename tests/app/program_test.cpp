// The entry sequence: exit codes, the "Error: " line, and the token leaving the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/program.h"
#include "base/constants.h"
#include "base/text.h"
#include "config/scoped_env.h"
#include "os/files.h"
#include "support/test_support.h"

namespace relay {
namespace {

struct TRun {
  int ExitCode;
  std::string Output;  // standard output, then standard error
  std::string Errors;  // standard error alone
};

std::string WithoutCr(const std::string& text) {
  std::string noCr;
  for (char c : text)
    if (c != '\r') noCr += c;
  return noCr;
}

TRun RunCaptured(const std::vector<std::string>& args) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunProgram(args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {code, WithoutCr(out + err), WithoutCr(err)};
}

TEST(Program, ErrorsBecomeOneLineAndExitCodeThree) {
  test::TempDir dir;
  std::string ini = dir.File("relay.ini");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--config", ini, "--server"}, "Error: --server needs a value\n"},
      {{"--config", ini, "--Server", "x"}, "Error: Unknown option \"--Server\". Run with --help.\n"},
      {{"--config", "relay.ini", "setup", "--work", "--config"}, "Error: --config needs a value\n"},
  };
  for (const auto& [args, line] : cases) {
    TRun run = RunCaptured(args);
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Output, line);
    EXPECT_EQ(run.Errors, line) << "the error line goes to standard error";
  }
}

TEST(Program, ALogFileThatCannotBeOpenedEndsTheRunWithExitCodeThree) {
  test::TempDir dir;
  std::string log = dir.File("no-such-folder/relay.log");
  std::string ini = dir.Write("relay.ini", "[relay]\nlog_file=" + log + "\n");
  // The folder in the log's path is not created, so opening the log fails. The path reaches the
  // program once as an option and once through log_file in the settings file.
  const std::vector<std::string> cases[] = {
      {"--config", ini, "run", "--once", "--fpc", "off", "--delphi", "off", "--log", log},
      {"--config", ini, "run", "--once", "--fpc", "off", "--delphi", "off"},  // from the settings file
  };
  for (const auto& args : cases) {
    TRun run = RunCaptured(args);
    EXPECT_EQ(run.ExitCode, 3);
    // Only the start is compared, because the reason after the colon comes from the system and
    // differs between platforms.
    EXPECT_EQ(run.Output.rfind("Error: Cannot open the log file " + log + ": ", 0), 0u) << run.Output;
    EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1) << run.Output;
  }
}

TEST(Program, AnAddressThatBreaksARuleEndsRunAndVerifyAtOnceWithExitCodeThree) {
  test::TempDir dir;
  test::ScopedEnv token(std::string(kTokenEnvVar), "brt_m_fromenv");
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:secret@127.0.0.1:9", "Error: The server address must not hold a user name or password.\n"},
      {"https://secret@[::1]:8443/", "Error: The server address must not hold a user name or password.\n"},
      {"ftp://nowhere", "Error: The server address must start with http:// or https://.\n"},
  };
  for (const auto& [server, line] : cases) {
    for (const char* mode : {"run", "verify"}) {
      SCOPED_TRACE(std::string(mode) + " " + server);
      TRun run = RunCaptured(
          {"--config", dir.File("relay.ini"), mode, "--once", "--fpc", "off", "--delphi", "off", "--server", server});
      EXPECT_EQ(run.ExitCode, 3);
      EXPECT_EQ(run.Output, line);
    }
  }
}

std::string LogTextOf(const std::string& path) { return FileExists(path) ? WithoutCr(ReadFileBytes(path)) : ""; }

// A connector started by a task or a unit shows no console: its fatal start errors must be
// in the log file, dated and marked as errors, whatever failed first.
TEST(Program, EveryFatalStartErrorOfARunIsInTheLogFile) {
  test::TempDir dir;
  test::ScopedEnv noToken(std::string(kTokenEnvVar), std::nullopt);
  std::string log = dir.File("relay.log");
  std::string damaged = dir.Write("damaged.ini", "[relay]\nlog_file=" + log + "\ntoken_protected=zz\n");
  std::string plain = dir.Write("plain.ini", "[relay]\nlog_file=" + log + "\n");
  const std::vector<std::string> cases[] = {
      {"--config", damaged, "run", "--fpc", "off", "--delphi", "off"},  // the token cannot be read
      {"--config", plain, "run", "--fpc", "off", "--delphi", "off", "--Server", "x"},
      {"--config", plain, "--once", "--fpc", "off", "--delphi", "off"},  // no machine token
      {"--config", plain, "--server", "ftp://nowhere", "--fpc", "off"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    std::remove(log.c_str());
    TRun run = RunCaptured(args);
    EXPECT_EQ(run.ExitCode, 3);
    std::string line = TrimRight(run.Errors);
    ASSERT_FALSE(line.empty()) << run.Output;
    std::string text = LogTextOf(log);
    EXPECT_NE(text.find(" error   " + line + "\n"), std::string::npos) << text << "\nconsole: " << run.Output;
  }
}

TEST(Program, OnlyARunOpensTheLogFile) {
  test::TempDir dir;
  std::string log = dir.File("relay.log");
  std::string ini = dir.Write("relay.ini", "[relay]\nlog_file=" + log + "\n");
  const std::vector<std::string> cases[] = {
      {"--config", ini, "check", "--fpc", "off", "--delphi", "off"},
      {"--config", ini, "--help"},
      {"--config", ini, "--version"},
      {"--config", ini, "verify", "--server", "ftp://x"},
  };
  for (const auto& args : cases) {
    RunCaptured(args);
    EXPECT_FALSE(FileExists(log)) << args[2];
  }
}

TEST(Program, HelpExitsZeroWithoutRunningAMode) {
  test::TempDir dir;
  TRun run = RunCaptured({"--config", dir.File("relay.ini"), "--help", "check"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output.rfind("Brimtallow Relay connector 1.0.0\n\nUsage:\n", 0), 0u) << run.Output;
  EXPECT_EQ(run.Output.find("Error"), std::string::npos);
}

TEST(Program, TheTokenLeavesTheEnvironmentOnceLoaded) {
  test::TempDir dir;
  test::ScopedEnv token(std::string(kTokenEnvVar), "brt_m_fromenv");
  // Help is enough here: the settings, and with them the token, are loaded before the second pass
  // meets --help, so the variable must be gone although no mode ran.
  RunCaptured({"--config", dir.File("relay.ini"), "--help"});
  EXPECT_FALSE(HasEnv(kTokenEnvVar));
}

}  // namespace
}  // namespace relay
