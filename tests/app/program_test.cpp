// The entry sequence: exit codes, the "Error: " line, and the token leaving the environment.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program.h"
#include "base/constants.h"
#include "config/scoped_env.h"
#include "os/files.h"
#include "support/test_support.h"

namespace relay {
namespace {

struct TRun {
  int ExitCode;
  std::string Output;
};

TRun RunCaptured(const std::vector<std::string>& args) {
  testing::internal::CaptureStdout();
  int code = RunProgram(args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string noCr;
  for (char c : out)
    if (c != '\r') noCr += c;
  return {code, noCr};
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
  }
}

TEST(Program, ALogFileThatCannotBeOpenedEndsTheRunWithExitCodeThree) {
  test::TempDir dir;
  std::string log = dir.File("no-such-folder/relay.log");
  std::string ini = dir.Write("relay.ini", "[relay]\nlog_file=" + log + "\n");
  const std::vector<std::string> cases[] = {
      {"--config", ini, "run", "--once", "--fpc", "off", "--delphi", "off", "--log", log},
      {"--config", ini, "run", "--once", "--fpc", "off", "--delphi", "off"},  // from the settings file
  };
  for (const auto& args : cases) {
    TRun run = RunCaptured(args);
    EXPECT_EQ(run.ExitCode, 3);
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
  RunCaptured({"--config", dir.File("relay.ini"), "--help"});
  EXPECT_FALSE(HasEnv(kTokenEnvVar));
}

}  // namespace
}  // namespace relay
