// The registry side of the Delphi search, against the real (Wine) registry of the current user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/program.h"
#include "job/worker.h"
#include "os/paths.h"
#include "os/win_support.h"
#include "toolchains/compiler_fixtures.h"
#include "toolchains/compiler_host_win.h"
#include "toolchains/compiler_set.h"
#include "toolchains/delphi_install.h"

namespace relay {
namespace {

using test::TempDir;
using ::testing::ElementsAre;

constexpr REGSAM kView = KEY_WOW64_32KEY;

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | kView, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A key of the current user, in the 32-bit view, removed with everything under it when the
// object goes. Parents that this test created (listed innermost first) go too, but only when
// they are empty: a test running beside this one may have put keys of its own there.
class TestKey {
public:
  explicit TestKey(const std::string& path, TStringList createdParents = {})
      : FPath(WideFromUtf8(path)), FParents(std::move(createdParents)) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, FPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    FKey.reset(key);
  }
  ~TestKey() {
    FKey.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, FPath.c_str());
    EXPECT_FALSE(KeyExists(FPath)) << "left behind";
    // Deleting a key that still has sub-keys fails, which is what keeps the others' keys.
    for (const std::string& parent : FParents) RegDeleteKeyExW(HKEY_CURRENT_USER, WideFromUtf8(parent).c_str(), kView, 0);
  }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  HKEY Get() const { return FKey.get(); }
  void SetString(const std::string& name, const std::string& value, DWORD type = REG_SZ) {
    std::wstring wide = WideFromUtf8(value);
    RegSetValueExW(FKey.get(), WideFromUtf8(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
  void SetNumber(const std::string& name, DWORD value) {
    RegSetValueExW(FKey.get(), WideFromUtf8(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  }

private:
  std::wstring FPath;
  TStringList FParents;
  ScopedRegKey FKey;
};

// Unique among tests running at the same time, also in other checkouts sharing the prefix.
std::string UniqueName() {
  static const std::string name =
      Format("BrimtallowRelayTest-%lu-%llx", GetCurrentProcessId(), static_cast<unsigned long long>(GetTickCount64()));
  return name;
}

TEST(RegistryWinTest, ReadRegStringTakesOnlyShortTextValues) {
  TestKey key("Software\\" + UniqueName());
  key.SetString("plain", "C:\\Studio\\23.0\\");
  key.SetString("expand", "%TEMP%\\x", REG_EXPAND_SZ);
  key.SetNumber("number", 23);
  key.SetString("fits", std::string(1022, 'a'));     // 2046 bytes with its terminating zero
  key.SetString("too long", std::string(1023, 'a'));  // 2048 bytes
  key.SetString("unicode", "C:\\Caf\xC3\xA9");
  EXPECT_EQ(ReadRegString(key.Get(), "plain"), "C:\\Studio\\23.0\\");
  EXPECT_EQ(ReadRegString(key.Get(), "expand"), "%TEMP%\\x");
  EXPECT_EQ(ReadRegString(key.Get(), "number"), "");
  EXPECT_EQ(ReadRegString(key.Get(), "fits"), std::string(1022, 'a'));
  EXPECT_EQ(ReadRegString(key.Get(), "too long"), "");
  EXPECT_EQ(ReadRegString(key.Get(), "missing"), "");
  EXPECT_EQ(ReadRegString(key.Get(), "unicode"), "C:\\Caf\xC3\xA9");
}

TEST(RegistryWinTest, EverySubKeyWithATextRootDirCounts) {
  const std::string base = "Software\\" + UniqueName() + "\\BDS";
  TestKey top(base, {"Software\\" + UniqueName()});
  TestKey a(base + "\\23.0");
  a.SetString("RootDir", "C:\\A\\");
  TestKey b(base + "\\not a version");
  b.SetString("RootDir", "C:\\B\\", REG_EXPAND_SZ);
  TestKey c(base + "\\22.0");  // no RootDir
  c.SetString("App", "C:\\C\\bin\\bds.exe");
  TestKey d(base + "\\21.0");
  d.SetNumber("RootDir", 1);
  TStringList roots;
  AddRegistryRootsUnder(base, roots);
  std::sort(roots.begin(), roots.end());  // enumeration order is the registry's
  EXPECT_THAT(roots, ElementsAre("C:\\A\\", "C:\\B\\"));
  TStringList none;
  AddRegistryRootsUnder(base + "\\missing", none);
  EXPECT_TRUE(none.empty());
}

// A fake installation registered where Delphi registers itself, then found, reported and
// described for the service. Its folder carries a name of its own, so that --delphi keeps it
// alone whatever else is registered in the prefix at the time.
TEST(RegistryWinTest, ARegisteredInstallationIsFoundAndReported) {
  TempDir dir;
  const std::string version = UniqueName();
  test::TFakeDelphi fake = test::MakeFakeDelphi(dir, "Studio\\" + version, {"dcc32.exe", "dcc64.exe"}, true);
  TStringList created;
  if (!KeyExists(L"Software\\Embarcadero\\BDS")) created.push_back("Software\\Embarcadero\\BDS");
  if (!KeyExists(L"Software\\Embarcadero")) created.push_back("Software\\Embarcadero");
  TestKey key("Software\\Embarcadero\\BDS\\" + UniqueName(), created);
  key.SetString("RootDir", fake.Root + "\\");

  TRelayOptions opts;
  opts.ConfigFile = "C:\\users\\u\\AppData\\Roaming\\BrimtallowRelay\\relay.ini";
  opts.Server = "https://brimtallow.example";
  opts.WorkDir = "C:\\users\\u\\AppData\\Local\\BrimtallowRelay\\jobs";
  opts.DelphiOption = version;
  opts.FpcOption = "off";
  TCompilerSet set;
  set.Detect(opts.RsVars, opts.DelphiOption, opts.FpcOption);
  ASSERT_EQ(set.DelphiCount(), 1);
  EXPECT_EQ(set.DelphiAt(0).RsVars, FullPath(fake.RsVars));
  EXPECT_EQ(set.DelphiAt(0).MsBuild, fake.MsBuild);
  const std::string product = "RAD Studio " + version;
  EXPECT_THAT(CheckReportLines(opts, set),
              ElementsAre("Compilers:", "  Delphi " + version + " (" + product + ", BDS " + version + "): Win32, Win64",
                          "    " + FullPath(fake.Root) + "\\",
                          "Settings: C:\\users\\u\\AppData\\Roaming\\BrimtallowRelay\\relay.ini",
                          "  server              https://brimtallow.example",
                          "  machine token       not set (run \"BrimtallowRelay setup\")",
                          "  job folder          C:\\users\\u\\AppData\\Local\\BrimtallowRelay\\jobs",
                          "  allow build events  False", "  scan sources        False",
                          "  confine builds      no (switched off; builds can read and write every file this user can)",
                          "  max build minutes   60",
                          "  CA file             the system's store", "  proxy               automatic discovery"));
  EXPECT_EQ(CompilerInfoJson(set), "{\"delphi\":[{\"version\":\"" + version + "\",\"product\":\"" + product + "\",\"bds\":\"" +
                                version + "\",\"platforms\":[\"Win32\",\"Win64\"],\"msbuild\":true}],"
                                "\"os\":\"Windows (64-bit)\"}");
}

}  // namespace
}  // namespace relay
