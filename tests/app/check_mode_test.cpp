// The check report, line for line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program.h"
#include "config/scoped_env.h"
#include "net/http.h"
#include "compile/build_confinement.h"
#include "os/sandbox.h"
#include "support/test_support.h"
#include "toolchains/compiler_fixtures.h"

namespace relay {
namespace {

using test::FakeFpc;
using test::MakeFakeDelphi;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Compares the check report with its expected text. Options() gives fixed settings with both
// compilers off, so nothing installed on the machine changes the result; a test then fills a
// TCompilerSet through Detect and passes both to CheckReportLines, which returns the lines. Detect
// has to run first, because the compiler lines come from the set. The last test calls CheckMode,
// which takes only the options and prints, so it reads captured stdout.
TRelayOptions Options() {
  TRelayOptions opts;
  opts.ConfigFile = "/home/u/.config/BrimtallowRelay/relay.ini";
  opts.Server = "https://brimtallow.example";
  opts.WorkDir = "/home/u/.cache/BrimtallowRelay/jobs";
  opts.DelphiOption = "off";
  opts.FpcOption = "off";
  opts.ScanSources = true;
  opts.ConfineBuilds = false;
  return opts;
}

// The network lines of a report on this build when nothing is set.
std::vector<std::string> DefaultNetworkLines() {
  return {"  CA file             the system's store", "  proxy               " + std::string(HttpTransportTraits().ProxyDefault)};
}

TEST(CheckModeTest, NothingFoundAndNoToken) {
  test::ScopedEnv noBundle("CURL_CA_BUNDLE", std::nullopt);
  test::ScopedEnv noCertFile("SSL_CERT_FILE", std::nullopt);
  TCompilerSet set;
  set.Detect("", "off", "off");
  EXPECT_THAT(CheckReportLines(Options(), set),
              ElementsAre("Compilers:", "  No compiler found.", "Settings: /home/u/.config/BrimtallowRelay/relay.ini",
                          "  server              https://brimtallow.example",
                          "  machine token       not set (run \"BrimtallowRelay setup\")",
                          "  job folder          /home/u/.cache/BrimtallowRelay/jobs", "  allow build events  False",
                          "  scan sources        True",
                          "  confine builds      no (switched off; builds can read and write every file this user can)",
                          "  max build minutes   60", DefaultNetworkLines()[0], DefaultNetworkLines()[1]));
}

TEST(CheckModeTest, TheBuildLimitsAreShownWhereTheyApply) {
  TRelayOptions opts = Options();
  opts.ConfineBuilds = true;
  opts.BuildMemoryLimit = int64_t{512} << 20;
  opts.MaxBuildMinutes = 30;
  opts.BuildUser = "relaybuild";
  TCompilerSet set;
  set.Detect("", "off", "off");
  const TStringList lines = CheckReportLines(opts, set);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[9], "  max build minutes   30");
  // Windows' job object sets no memory limit and no account of its own: check does not claim them.
  const bool posix = !ProbeConfinement().JobObject;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  build memory limit  512 MiB per process"), posix ? 1 : 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  build user          relaybuild"),
            posix && RunningAsAdministrator() ? 1 : 0);
}

TEST(CheckModeTest, TheNetworkSettingsAreShownAsThisBuildUsesThem) {
  test::ScopedEnv noBundle("CURL_CA_BUNDLE", std::nullopt);
  test::ScopedEnv noCertFile("SSL_CERT_FILE", std::nullopt);
  TempDir dir;
  TRelayOptions opts = Options();
  opts.CaFile = dir.Write("ca.pem", "x");
  opts.Proxy = "http://proxyuser:secret@proxy.example:3128";
  opts.NoProxy = "localhost,.corp.example";
  TCompilerSet set;
  set.Detect("", "off", "off");
  TStringList lines = CheckReportLines(opts, set);
  ASSERT_GE(lines.size(), 3u);
  std::vector<std::string> network(lines.end() - 3, lines.end());
  const bool takesCaFile = HttpTransportTraits().TakesCaFile;
  EXPECT_EQ(network[0], takesCaFile ? "  CA file             " + opts.CaFile
                                    : "  CA file             the system's store (ca_file is not used: Windows checks "
                                      "servers against its own store)");
  EXPECT_EQ(network[1], "  proxy               http://***@proxy.example:3128");
  EXPECT_EQ(network[2], "  no proxy for        localhost,.corp.example");
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("secret")));
  if (takesCaFile) {
    opts.CaFile = dir.File("missing.pem");
    EXPECT_THAT(CheckReportLines(opts, set).end()[-3], HasSubstr("(not found: every TLS connection will fail)"));
  }
}

TEST(CheckModeTest, ATokenIsSavedButNeverShown) {
  TRelayOptions opts = Options();
  opts.Token = "brt_m_secretsecretsecret";
  opts.AllowBuildEvents = true;
  opts.ScanSources = false;
  TCompilerSet set;
  set.Detect("", "off", "off");
  TStringList lines = CheckReportLines(opts, set);
  // With no compiler found the first part is two lines, so the settings heading is index 2, the
  // server 3 and the token 4; an added line above would shift all these indexes.
  EXPECT_EQ(lines[4], "  machine token       saved");
  EXPECT_EQ(lines[6], "  allow build events  True");
  EXPECT_EQ(lines[7], "  scan sources        False");
  opts.ConfineBuilds = true;
  // What confinement the machine offers varies, so the expected text is built from the same probe.
  // The loop below still checks the first report, made before this switch.
  EXPECT_EQ(CheckReportLines(opts, set)[8], "  confine builds      " + ConfinementText(ProbeConfinement(), true));
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("secret")));
}

TEST(CheckModeTest, WhatWouldRefuseEveryBuildIsShownAndFailsTheCheck) {
  TRelayOptions opts = Options();
  opts.Token = "brt_m_x";
  opts.ConfineBuilds = true;
  TempDir dir;
  opts.AllowRead = dir.Write("units.txt", "");
  TCompilerSet set;
  set.Detect("", "off", "off");
  const std::string refusal = MachineBuildRefusal(opts, set);
  // Only where builds are held to folders does allow_read matter.
  if (ProbeConfinement().JobObject) {
    EXPECT_EQ(refusal, "");
    return;
  }
  EXPECT_EQ(refusal, "The allow_read entry " + opts.AllowRead +
                         " is not a folder. allow_read (section safety) takes folders only.");
  const TStringList lines = CheckReportLines(opts, set);
  EXPECT_EQ(lines.back(), "  every build refused " + refusal);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckMode(opts), 3);
  testing::internal::GetCapturedStdout();
}

TEST(CheckModeTest, AnAddressThatBreaksARuleShowsItsProblemInstead) {
  TRelayOptions opts = Options();
  opts.Server = "http://user:secret@127.0.0.1:9";
  TCompilerSet set;
  set.Detect("", "off", "off");
  TStringList lines = CheckReportLines(opts, set);
  EXPECT_EQ(lines[3], "  server              The server address must not hold a user name or password.");
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("secret")));
}

TEST(CheckModeTest, ExitCodeIsThreeWhenTheSettingsCannotConnect) {
  struct Case {
    const char* Token;
    const char* Server;
    int ExitCode;
  } cases[] = {
      {"brt_m_x", "https://brimtallow.example", 0},
      {"", "https://brimtallow.example", 3},
      {"brt_m_x", "ftp://nowhere", 3},
      {"brt_m_x", "http://user:pw@127.0.0.1:9", 3},
  };
  for (const Case& c : cases) {
    TRelayOptions opts = Options();
    opts.Token = c.Token;
    opts.Server = c.Server;
    testing::internal::CaptureStdout();
    int code = CheckMode(opts);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.ExitCode) << c.Token << " " << c.Server;
    EXPECT_THAT(out, HasSubstr("Settings: "));
  }
}

TEST(CheckModeTest, EveryDescriptionLineIsIndented) {
  TempDir dir;
  test::TFakeDelphi fake = MakeFakeDelphi(dir, "Studio/23.0", {"dcc32.exe"}, false);
  FakeFpc fpc(dir, "fake-fpc", "3.2.2|linux|x86_64");
  TRelayOptions opts = Options();
  opts.RsVars = fake.RsVars;
  opts.DelphiOption = "";
  opts.FpcOption = fpc.Path();
  TCompilerSet set;
  set.Detect(opts.RsVars, opts.DelphiOption, opts.FpcOption);
  TStringList lines = CheckReportLines(opts, set);
  ASSERT_EQ(lines.size(), 13u + DefaultNetworkLines().size());
  EXPECT_THAT(TStringList(lines.begin(), lines.begin() + 5),
              ElementsAre("Compilers:", "  Delphi 12 (RAD Studio 12 Athens, BDS 23.0): Win32",
                          "    " + IncludeTrailingDelim(FullPath(fake.Root)),
                          "  Free Pascal 3.2.2: Linux64 (Delphi mode)  " + FullPath(fpc.Path()),
                          "  Note: RAD Studio 12 Athens: MSBuild.exe not found through rsvars.bat; only .dpr projects "
                          "for Win32/Win64 can be built."));
  EXPECT_EQ(lines[5], "Settings: /home/u/.config/BrimtallowRelay/relay.ini");
}

TEST(CheckModeTest, CheckModeWritesTheReportAndReturnsZero) {
  TRelayOptions opts = Options();
  opts.Token = "brt_m_x";
  opts.RsVars = "/no/such/rsvars.bat";
  opts.DelphiOption = "";
  ::testing::internal::CaptureStdout();
  int code = CheckMode(opts);
  std::string out = ReplaceAll(::testing::internal::GetCapturedStdout(), "\r\n", "\n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.substr(0, out.find("Settings:")),
            "Compilers:\n  No compiler found.\n  Note: rsvars.bat not found: /no/such/rsvars.bat\n");
}

}  // namespace
}  // namespace relay
