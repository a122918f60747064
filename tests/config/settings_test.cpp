// Layering of defaults, relay.ini and the environment; what SaveOptions writes and keeps.
#include <gtest/gtest.h>

#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/ini_file.h"
#include "config/scoped_env.h"
#include "config/settings.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/text_file.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::ScopedEnv;

// Drives LoadOptions and SaveOptions through real settings files in a temporary folder. Most tests
// write ini text or save options, load them again through LoadFrom and compare fields, while
// others inspect the saved bytes. LoadError and SaveError turn a thrown ERelayError into its
// message so that failures can be compared as text. The fixture removes the token variable for the
// length of a test, because a non-empty value would hide the token stored in the file.
constexpr const char* kToken = "brt_m_Q2x9-_abcdefghijklmnopqrstuvwxyz0123";

// Options as the entry point hands them to LoadOptions: zero-filled, the settings file set.
TRelayOptions LoadFrom(const std::string& configFile) {
  TRelayOptions opts{};
  opts.ConfigFile = configFile;
  LoadOptions(opts);
  return opts;
}

// Only ERelayError is turned into text; another exception type escapes and fails the test. A load
// that succeeds gives "no error", which then shows up in the failed comparison.
std::string LoadError(const std::string& configFile) {
  try {
    LoadFrom(configFile);
  } catch (const ERelayError& e) {
    return e.what();
  }
  return "no error";
}

// The counterpart of LoadError for saving. The options are passed in ready made, so a test can
// spoil one field of a good set.
std::string SaveError(const TRelayOptions& opts) {
  try {
    SaveOptions(opts);
  } catch (const ERelayError& e) {
    return e.what();
  }
  return "no error";
}

// Gives each test its own folder and an environment without a token. FDir is declared first, so it
// is destroyed last, after the token variable is back.
class Settings : public testing::Test {
protected:
  test::TempDir FDir;
  // Tests that need a token in the environment nest a second ScopedEnv; when that one ends it
  // removes the variable again, and this one finally restores the value from before the test.
  ScopedEnv FNoToken{std::string(kTokenEnvVar), std::nullopt};
  // Only builds the path. Until WriteIni or SaveOptions has run there is no file here, and several
  // tests rely on that to load plain defaults.
  std::string Ini() const { return FDir.File("cfg/relay.ini"); }
  std::string WriteIni(const std::string& text) const { return FDir.Write("cfg/relay.ini", text); }
};

TEST_F(Settings, NoFileGivesTheBuiltInDefaults) {
  TRelayOptions opts = LoadFrom(Ini());
  EXPECT_EQ(opts.ConfigFile, Ini());
  EXPECT_EQ(opts.Server, kDefaultServer);
  EXPECT_EQ(opts.Token, "");
  EXPECT_EQ(opts.WorkDir, DefaultWorkDir(Ini()));
  EXPECT_TRUE(opts.ScanSources);
  EXPECT_FALSE(opts.AllowBuildEvents);
  EXPECT_FALSE(opts.KeepJobs);
  EXPECT_FALSE(opts.Once);
  // The joined text is empty only if each of the three options is.
  EXPECT_EQ(opts.FpcOption + opts.DelphiOption + opts.RsVars, "");
}

TEST_F(Settings, EmptyConfigFileBecomesTheDefaultOne) {
  // Both platforms' settings roots point into the test's folder, so no real file is read.
  ScopedEnv appData("APPDATA", FDir.Path()), xdg("XDG_CONFIG_HOME", FDir.Path());
  TRelayOptions opts{};
  // The test's folder holds no settings file, so this shows that a work folder passed in survives
  // a load that finds nothing to read.
  opts.WorkDir = "kept";
  opts.Token = "kept";
  LoadOptions(opts);
  EXPECT_EQ(opts.ConfigFile, DefaultConfigFile());
  EXPECT_EQ(opts.WorkDir, "kept");
}

TEST_F(Settings, EveryKeyIsReadFromItsSection) {
  // The text also exercises the parser: section names in mixed and upper case, blanks around the
  // server value, and quotes around the work folder, which the expected values no longer contain.
  WriteIni(
      "[Relay]\nserver = http://127.0.0.1:8080 \nwork_dir=\"/srv/jobs\"\nkeep_jobs=1\nlog_file=/srv/relay.log\n"
      "log_format=json\nca_file=/etc/corp-ca.pem\nproxy=http://proxy:3128\nno_proxy=localhost,.corp\n"
      "[compilers]\nfpc=off\ndelphi=23.0\nrsvars=C:\\r\\rsvars.bat\n"
      "[SAFETY]\nallow_build_events=1\nscan_sources=0\nbuild_memory_limit=2G\nmax_build_minutes=15\n"
      "build_user=relaybuild\n");
  TRelayOptions opts = LoadFrom(Ini());
  // 2G counts in powers of 1024: 2 << 30 is 2147483648 bytes.
  EXPECT_EQ(opts.BuildMemoryLimit, int64_t{2} << 30);
  EXPECT_EQ(opts.MaxBuildMinutes, 15);
  EXPECT_EQ(opts.BuildUser, "relaybuild");
  EXPECT_EQ(opts.Server, "http://127.0.0.1:8080");
  EXPECT_EQ(opts.WorkDir, "/srv/jobs");
  EXPECT_EQ(opts.LogFile, "/srv/relay.log");
  EXPECT_EQ(opts.LogFormat, "json");
  EXPECT_EQ(opts.CaFile, "/etc/corp-ca.pem");
  EXPECT_EQ(opts.Proxy, "http://proxy:3128");
  EXPECT_EQ(opts.NoProxy, "localhost,.corp");
  EXPECT_EQ(opts.FpcOption, "off");
  EXPECT_EQ(opts.DelphiOption, "23.0");
  EXPECT_EQ(opts.RsVars, "C:\\r\\rsvars.bat");
  EXPECT_TRUE(opts.KeepJobs);
  EXPECT_TRUE(opts.AllowBuildEvents);
  EXPECT_FALSE(opts.ScanSources);
}

TEST_F(Settings, AFileWithoutTheKeysResetsTheFieldsItOwns) {
  WriteIni("[relay]\n");
  // The fields start with values that differ from the defaults, so a field that LoadOptions left
  // alone would show. The limit, for example, must go from 1 byte to 4 GiB.
  TRelayOptions opts{};
  opts.ConfigFile = Ini();
  opts.Token = "from before";
  opts.FpcOption = "from before";
  opts.BuildMemoryLimit = 1;
  opts.MaxBuildMinutes = 1;
  opts.BuildUser = "from before";
  LoadOptions(opts);
  EXPECT_EQ(opts.Token, "");
  EXPECT_EQ(opts.FpcOption, "");
  EXPECT_EQ(opts.BuildMemoryLimit, int64_t{4} << 30);
  EXPECT_EQ(opts.MaxBuildMinutes, 60);
  EXPECT_EQ(opts.BuildUser, "nobody");
  EXPECT_EQ(opts.Server, kDefaultServer);
}

TEST_F(Settings, TheMemoryLimitIsASizeAndTheTimeCapAPositiveNumber) {
  const int64_t kDefault = int64_t{4} << 30;
  // Units are powers of 1024 in either case, with or without B or iB: "512M" and "512 MiB" both
  // give 536870912. Zero, negative numbers, unknown units and text without a number fall back to 4
  // GiB, as does 99999999999999G, whose byte count would not fit in 64 bits.
  const std::pair<const char*, int64_t> sizes[] = {
      {"1073741824", int64_t{1} << 30}, {"512M", int64_t{512} << 20}, {"512 MiB", int64_t{512} << 20},
      {"2g", int64_t{2} << 30},         {"3GB", int64_t{3} << 30},     {"1T", int64_t{1} << 40},
      {"64k", int64_t{64} << 10},       {"0", kDefault},               {"-1G", kDefault},
      {"lots", kDefault},               {"4 parsecs", kDefault},       {"", kDefault},
      {"99999999999999G", kDefault},
  };
  for (const auto& [text, bytes] : sizes) {
    WriteIni(std::string("[safety]\nbuild_memory_limit=") + text + "\n");
    EXPECT_EQ(LoadFrom(Ini()).BuildMemoryLimit, bytes) << text;
  }
  const std::pair<const char*, int64_t> minutes[] = {{"5", 5}, {"0", 60}, {"-3", 60}, {"an hour", 60}, {"", 60}};
  for (const auto& [text, value] : minutes) {
    // The empty build_user rides along in each round to show that an empty value counts as unset
    // and gives "nobody".
    WriteIni(std::string("[safety]\nmax_build_minutes=") + text + "\nbuild_user=\n");
    const TRelayOptions opts = LoadFrom(Ini());
    EXPECT_EQ(opts.MaxBuildMinutes, value) << text;
    EXPECT_EQ(opts.BuildUser, "nobody");
  }
}

struct TBoolCase {
  const char* Value;
  bool AllowBuildEvents;  // default false
  bool ScanSources;       // default true
  bool KeepJobs;          // default false
};

TEST_F(Settings, BooleansAreReadAsIntegers) {
  // An integer other than zero is true, in decimal or hexadecimal. Text that is not an integer, or
  // one as large as 99999999999, leaves the key at its own default, so "yes" gives false, true,
  // false across the three fields.
  const TBoolCase cases[] = {
      {"1", true, true, true},       {"0", false, false, false},   {"2", true, true, true},
      {"-1", true, true, true},      {"+0", false, false, false},  {"0x1", true, true, true},
      {"0X0", false, false, false},  {"0x00000010", true, true, true},
      {"true", false, true, false},  {"yes", false, true, false},  {"", false, true, false},
      {"0x", false, true, false},    {"1.0", false, true, false},  {"0xZ", false, true, false},
      {"\"0\"", false, false, false}, {"99999999999", false, true, false},
  };
  for (const TBoolCase& c : cases) {
    SCOPED_TRACE(c.Value);
    std::string v = c.Value;
    // One value goes to three keys whose defaults differ. That separates a value read as true from
    // one that fell back, since a fallback leaves only scan_sources on.
    WriteIni("[relay]\nkeep_jobs=" + v + "\n[safety]\nallow_build_events=" + v + "\nscan_sources=" + v + "\n");
    TRelayOptions opts = LoadFrom(Ini());
    EXPECT_EQ(opts.AllowBuildEvents, c.AllowBuildEvents);
    EXPECT_EQ(opts.ScanSources, c.ScanSources);
    EXPECT_EQ(opts.KeepJobs, c.KeepJobs);
  }
}

TEST_F(Settings, EnvironmentTokenWinsUnlessEmpty) {
  TRelayOptions saved = LoadFrom(Ini());
  saved.Token = kToken;
  SaveOptions(saved);
  {
    // The inner scope ends this guard before the next value is tried.
    ScopedEnv env(std::string(kTokenEnvVar), "brt_m_fromenv");
    EXPECT_EQ(LoadFrom(Ini()).Token, "brt_m_fromenv");
  }
  {
    ScopedEnv env(std::string(kTokenEnvVar), "");
    EXPECT_EQ(LoadFrom(Ini()).Token, kToken);
  }
  ScopedEnv env(std::string(kTokenEnvVar), "brt_m_onlyenv");
  // The file does not exist, so the environment alone must be enough to supply a token.
  EXPECT_EQ(LoadFrom(FDir.File("missing/relay.ini")).Token, "brt_m_onlyenv");
}

TEST_F(Settings, SaveWritesItsFourKeysAndKeepsEverythingElse) {
  const std::string kept =
      "; hand-written\r\n"
      "[relay]\r\n"
      "work_dir=D:\\jobs\r\n"
      "keep_jobs=1\r\n"
      "server=old\r\n"
      "\r\n"
      "[compilers]\r\n"
      "fpc=C:\\fpc\\bin\\fpc.exe\r\n"
      "delphi=23.0\r\n"
      "rsvars=C:\\rsvars.bat\r\n"
      "custom = anything\r\n";
  // The text uses CRLF on each platform, so the line checks below also show that a save keeps the
  // line breaks it finds.
  WriteIni(kept);
  TRelayOptions opts = LoadFrom(Ini());
  opts.Token = kToken;
  opts.Server = "https://relay.test";
  opts.ScanSources = false;
  opts.AllowBuildEvents = true;
  opts.KeepJobs = false;  // never written
  opts.FpcOption = "off";  // never written
  SaveOptions(opts);

  std::string text = ReadFileBytes(Ini());
  TIniFile ini = TIniFile::FromBytes(text);
  EXPECT_EQ(ini.ReadString("relay", "server", ""), "https://relay.test");
  EXPECT_EQ(ini.ReadString("safety", "allow_build_events", ""), "1");
  EXPECT_EQ(ini.ReadString("safety", "scan_sources", ""), "0");
  std::string hex = ini.ReadString("relay", "token_protected", "");
  EXPECT_FALSE(hex.empty());
  EXPECT_EQ(hex, AsciiLower(hex));
  // The fragment comes from kToken. Q and x are not hexadecimal digits, so the protected text
  // cannot contain it by chance.
  EXPECT_EQ(text.find("Q2x9"), std::string::npos) << "the token is stored in clear";
  // Every line that was there, except the server line, is still there unchanged.
  for (const std::string& line : SplitLines(kept)) {
    if (!StartsWith(line, "server=")) {
      EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line;
    }
  }

  // KeepJobs and FpcOption return with the file's values, 1 and the fpc.exe path, not the false
  // and "off" set before the save. That shows SaveOptions left both keys alone.
  TRelayOptions back = LoadFrom(Ini());
  EXPECT_EQ(back.Token, kToken);
  EXPECT_EQ(back.Server, "https://relay.test");
  EXPECT_FALSE(back.ScanSources);
  EXPECT_TRUE(back.AllowBuildEvents);
  EXPECT_TRUE(back.KeepJobs);
  EXPECT_EQ(back.FpcOption, "C:\\fpc\\bin\\fpc.exe");
  EXPECT_EQ(back.WorkDir, "D:\\jobs");
}

TEST_F(Settings, ValuesThatAreNotUtf8KeepTheirBytesThroughLoadAndSave) {
  // Latin-1 bytes, as a hand edit on another system leaves them.
  const std::string lines[] = {"[relay]", "work_dir=/tmp/caf\xE9", "[compilers]", "fpc=/opt/fp\xE7/fpc"};
  const std::string lineBreak(SettingsLineBreak());
  std::string kept;
  for (const std::string& line : lines) kept += line + lineBreak;
  WriteIni(kept);
  TRelayOptions opts = LoadFrom(Ini());
  // In memory the value is converted text, while the file must keep the single byte E9. A save
  // that wrote converted values back would fail the byte search below.
  EXPECT_EQ(opts.WorkDir, AnsiToUtf8("/tmp/caf\xE9"));
  EXPECT_EQ(opts.FpcOption, AnsiToUtf8("/opt/fp\xE7/fpc"));
  opts.Token = kToken;
  SaveOptions(opts);
  std::string text = ReadFileBytes(Ini());
  for (const std::string& line : lines) EXPECT_NE(text.find(line + lineBreak), std::string::npos) << line;
  EXPECT_EQ(LoadFrom(Ini()).WorkDir, opts.WorkDir);
}

TEST_F(Settings, AFreshFileEndsItsLinesAsThePlatformDoes) {
  TRelayOptions opts = LoadFrom(Ini());
  opts.Token = kToken;
  SaveOptions(opts);
  std::string text = ReadFileBytes(Ini());
  // Worked out from the path delimiter instead of SettingsLineBreak, so the test does not depend
  // on the function that names the break.
  const std::string lineBreak = PathDelim() == '\\' ? "\r\n" : "\n";
  EXPECT_TRUE(StartsWith(text, "[relay]" + lineBreak + "server=")) << text;
  EXPECT_TRUE(EndsWith(text, "confine_builds=1" + lineBreak)) << text;
  // Every line ends in the platform's break and in nothing else.
  EXPECT_EQ(ReplaceAll(text, lineBreak, "").find_first_of("\r\n"), std::string::npos) << text;
  // The seven are two section headers, server, token_protected, allow_build_events, scan_sources
  // and confine_builds. A blank line between the sections would raise the count.
  EXPECT_EQ(SplitLines(text).size(), 7u) << text;
}

TEST_F(Settings, SaveCreatesTheMissingFolders) {
  TRelayOptions opts = LoadFrom(FDir.File("a/b/c/relay.ini"));
  opts.Token = kToken;
  SaveOptions(opts);
  EXPECT_EQ(LoadFrom(FDir.File("a/b/c/relay.ini")).Token, kToken);
}

TEST_F(Settings, TokenStorageFaults) {
  TRelayOptions opts = LoadFrom(Ini());
  opts.Token = kToken;
  SaveOptions(opts);
  TIniFile ini = TIniFile::Load(Ini());
  std::string hex = ini.ReadString("relay", "token_protected", "");

  // A final odd character is ignored.
  ini.Write("relay", "token_protected", hex + "a");
  WriteIni(ini.ToBytes());
  EXPECT_EQ(LoadFrom(Ini()).Token, kToken);

  // A damaged blob gives an empty token, silently.
  std::string damaged = hex;
  // Changes one digit of the last byte but one to another valid digit. The text still converts to
  // bytes, so the failure comes from unprotecting the blob and not from the hex reader.
  damaged[damaged.size() - 4] = damaged[damaged.size() - 4] == '0' ? '1' : '0';
  ini.Write("relay", "token_protected", damaged);
  WriteIni(ini.ToBytes());
  EXPECT_EQ(LoadFrom(Ini()).Token, "");

  // A pair that is not hexadecimal stops the program with the conversion error.
  ini.Write("relay", "token_protected", "00zz11");
  WriteIni(ini.ToBytes());
  // The first pair, 00, converts; the message names the second, where reading stops.
  EXPECT_EQ(LoadError(Ini()), "'$zz' is not a valid integer value");
}

TEST_F(Settings, SaveFailures) {
  TRelayOptions opts = LoadFrom(Ini());
  opts.Token = kToken;

  TRelayOptions bare = opts;
  // A bare name has no folder part, so there is no folder for the save to create.
  bare.ConfigFile = "relay.ini";
  EXPECT_EQ(SaveError(bare), "Unable to create directory");

  // A settings "file" that is a folder cannot be replaced.
  TRelayOptions folder = opts;
  folder.ConfigFile = FDir.File("cfg/dir.ini");
  // Creates a folder at the very path the save wants to use for its file.
  ForceDirectories(folder.ConfigFile);
  EXPECT_EQ(SaveError(folder), "Unable to write to " + folder.ConfigFile);

  // A line break in a value would add a line of its own to the file.
  TRelayOptions broken = opts;
  broken.Server = "https://a\n[relay]\ntoken_protected=00";
  EXPECT_EQ(SaveError(broken), "Unable to write to " + Ini());
  // None of the three failed saves may leave a settings file at the fixture's path; nothing
  // earlier in this test created one.
  EXPECT_FALSE(FileExists(Ini()));
}

TEST_F(Settings, DefaultWorkDirFollowsTheSettingsFileWithoutACacheFolder) {
  // Whatever the platform's cache folder, the jobs folder ends in "jobs" and is absolute.
  std::string dir = DefaultWorkDir(Ini());
  EXPECT_TRUE(EndsWith(dir, std::string(1, PathDelim()) + "jobs")) << dir;
  EXPECT_TRUE(EndsWith(DefaultConfigFile(), std::string("BrimtallowRelay") + PathDelim() + "relay.ini"));
}

}  // namespace
}  // namespace relay
