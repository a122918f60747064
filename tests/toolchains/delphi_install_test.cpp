// Delphi installations: environment lists, rsvars.bat lines, version numbers and the tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/paths.h"
#include "os/text_file.h"
#include "support/test_support.h"
#include "toolchains/delphi_install.h"

namespace relay {
namespace {

using ::testing::ElementsAre;
using test::TempDir;

// EnvListValue takes the last matching entry, so "path" yields "second" although "Path=first"
// stands earlier in the list. A name that is not found gives an empty string, not an error.
TEST(EnvListTest, ValueOfTheLastEntryIgnoringCase) {
  const TStringList env = {"=C:=C:\\work", "Path=first", "OTHER=x", "PATH=second", "NOEQUALS"};
  EXPECT_EQ(EnvListValue(env, "path"), "second");
  EXPECT_EQ(EnvListValue(env, "other"), "x");
  EXPECT_EQ(EnvListValue(env, "MISSING"), "");
  // An entry such as "=C:=C:\work" begins with the equals sign. Split there it would have an empty
  // name, so neither "" nor "=C:" may find it.
  EXPECT_EQ(EnvListValue(env, ""), "");
  EXPECT_EQ(EnvListValue(env, "=C:"), "");
  EXPECT_EQ(EnvListValue(env, "NOEQUALS"), "");
}

// Writing acts on the first match while EnvListValue reads the last. With duplicates the two
// differ: setting Path to "z" in the first case leaves "PATH=y" behind it, and a lookup would
// still give "y".
TEST(EnvListTest, SetTouchesOnlyTheFirstEntry) {
  struct TCase {
    const char* Description;
    TStringList Before;
    std::string Name, Value;
    TStringList After;
  };
  const TCase cases[] = {
      {"replace, spelled as called", {"a=1", "path=x", "PATH=y"}, "Path", "z", {"a=1", "Path=z", "PATH=y"}},
      {"empty value deletes", {"a=1", "B=2", "b=3"}, "b", "", {"a=1", "b=3"}},
      {"append", {"a=1"}, "New", "v", {"a=1", "New=v"}},
      {"empty value, no entry", {"a=1"}, "New", "", {"a=1"}},
      {"hidden entries never match", {"=C:=C:\\"}, "=C:", "x", {"=C:=C:\\", "=C:=x"}},
  };
  for (const TCase& c : cases) {
    TStringList env = c.Before;
    SetEnvListValue(env, c.Name, c.Value);
    EXPECT_EQ(env, c.After) << c.Description;
  }
}

TEST(ExpandEnvRefsTest, ReplacesPercentNames) {
  // "A:~1" is an entry name here, so "%A:~1%" must be looked up whole and not treated as a
  // substring request on A.
  const TStringList env = {"A=alpha", "PATH=C:\\bin", "A:~1=odd"};
  // Percent signs pair up from the left. In "100% and %A%" the first pair encloses " and ", an
  // unknown name that expands to nothing; "A" follows as text and the last percent sign has no
  // partner, which gives "100A%".
  const std::pair<std::string, std::string> cases[] = {
      {"%A%", "alpha"},         {"x%A%y%A%", "xalphayalpha"},
      {"%NOSUCH%x", "x"},       {"50%", "50%"},
      {"%%", ""},               {"a%%b", "ab"},
      {"%a%", "alpha"},         {"C:\\A;%PATH%", "C:\\A;C:\\bin"},
      {"%A:~1%", "odd"},        {"100% and %A%", "100A%"},
      {"no refs", "no refs"},   {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ExpandEnvRefs(env, text), expected) << text;
}

struct TRsVarsCase {
  const char* Description;
  std::string Lines;
  TStringList Before;
  TStringList After;
};

TEST(LoadRsVarsTest, AppliesSetLinesInOrder) {
  // Values are expanded before they are stored, against the list as the earlier lines left it.
  // With A=1 set first, "%A%2" becomes "12". A value that expands to nothing, such as "%%",
  // removes the entry, which is why D is gone.
  const TRsVarsCase cases[] = {
      {"empty value removes", "@SET FrameworkSDKDir=\r\n", {"FrameworkSDKDir=C:\\sdk", "X=1"}, {"X=1"}},
      {"prepends to PATH", "SET PATH=C:\\A;%PATH%\r\n", {"Path=C:\\W"}, {"PATH=C:\\A;C:\\W"}},
      {"earlier lines are seen", "SET A=1\r\nSET PATH=C:\\A;%PATH%\r\nset B=%A%2\r\n", {},
       {"A=1", "PATH=C:\\A;", "B=12"}},
      {"percent rules", "SET B=%NOSUCH%x\nSET C=50%\nSET D=%%\n", {"D=old"}, {"B=x", "C=50%"}},
      {"name trimmed, value keeps its leading blank", "  @set  Name = v \r\n", {}, {"Name= v"}},
      {"SET in any case", "Set A=1\nsEt B=2\n", {}, {"A=1", "B=2"}},
      {"quotes stay", "SET \"Q=1\"\n", {}, {"\"Q=1\""}},
      {"ignored lines",
       "SET\tT=1\n@@SET A=1\nif x==y SET B=1\nSET =v\nSET noequals\nrem SET C=1\n:label\nSETX=1\nSET\n", {}, {}},
  };
  TempDir dir;
  for (const TRsVarsCase& c : cases) {
    std::string path = dir.Write("rsvars.bat", c.Lines);
    TStringList env = c.Before;
    LoadRsVars(path, env);
    EXPECT_EQ(env, c.After) << c.Description;
  }
}

TEST(LoadRsVarsTest, ReadsTheEncodingTheFileCarries) {
  TempDir dir;
  for (TTextEncoding encoding : {TTextEncoding::Utf16LE, TTextEncoding::Utf16BE, TTextEncoding::Utf8Bom}) {
    std::string path = dir.File("rsvars.bat");
    // Each pass overwrites the same file in another encoding, while the expected entries stay
    // UTF-8: the accented letter must come out as the bytes C3 A9 each time.
    WriteTextLines(path, {"@SET BDS=C:\\Studio\\23.0", "@SET NAME=caf\xC3\xA9"}, encoding);
    TStringList env;
    LoadRsVars(path, env);
    EXPECT_THAT(env, ElementsAre("BDS=C:\\Studio\\23.0", "NAME=caf\xC3\xA9")) << static_cast<int>(encoding);
  }
}

TEST(LoadRsVarsTest, AnOddFileIsReadWithoutHarm) {
  TempDir dir;
  // A UTF-16 file cut in the middle of a character, with NUL bytes and a lone surrogate.
  std::string path = dir.Write("rsvars.bat", std::string("\xFF\xFES\0E\0T\0 \0A\0=\0\x00\xD8\n\0\0\0x", 22));
  TStringList env;
  // What the list holds afterwards is left open; the rule is that odd content raises nothing,
  // while a missing file does raise.
  EXPECT_NO_THROW(LoadRsVars(path, env));
  EXPECT_THROW(LoadRsVars(dir.File("missing.bat"), env), std::exception);
}

TEST(BdsVersionNumberTest, ReadsDecimalsWhateverTheLocale) {
  // The whole text must be a number with a point as its decimal mark. A comma, a blank or a
  // trailing letter gives 0, the same result as for "Delphi", and so do "inf" and "nan".
  const std::pair<std::string, double> cases[] = {
      {"23.0", 23.0}, {"37.0", 37.0}, {"8.0", 8.0}, {"9", 9.0},   {"-1.5", -1.5}, {"+2", 2.0},
      {"Delphi", 0},  {"", 0},        {"23,0", 0},  {" 23.0", 0}, {"23.0 ", 0},   {"23.0x", 0},
      {"inf", 0},     {"nan", 0},     {".", 0},     {"1e1", 10.0},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(BdsVersionNumber(text), number) << text;
}

TEST(DelphiInstallTest, SupportsIgnoresCaseButDccForDoesNot) {
  TDelphiInstall d;
  // RootDir ends in a delimiter, and the expected compiler paths below append "bin" to it
  // directly.
  d.RootDir = IncludeTrailingDelim(JoinPath("root", "23.0"));
  d.Platforms = {"Win32", "Win64"};
  EXPECT_TRUE(d.Supports("win32"));
  EXPECT_FALSE(d.Supports("Linux64"));
  // DccFor compares the platform name exactly, so "win32" finds no row and gives an empty path
  // even though Supports accepts that spelling.
  EXPECT_EQ(d.DccFor("win32"), "");
  EXPECT_EQ(d.DccFor("Win64"), d.RootDir + "bin" + PathDelim() + "dcc64.exe");
  // Found in the table whether or not the file exists or the platform is listed.
  EXPECT_EQ(d.DccFor("iOSSimARM64"), d.RootDir + "bin" + PathDelim() + "dcciossimarm64.exe");
  d.Env = {"BDS=x", "bds=y"};
  EXPECT_EQ(d.EnvValue("Bds"), "y");
}

TEST(DelphiTablesTest, HoldTheKnownRows) {
  TStringList platforms, exes;
  for (const TPlatformCompiler& row : PlatformCompilers()) {
    platforms.push_back(row.Platform);
    exes.push_back(row.Executable);
  }
  EXPECT_THAT(platforms, ElementsAre("Win32", "Win64", "Linux64", "OSX64", "OSXARM64", "Android", "Android64",
                                     "iOSDevice64", "iOSSimARM64"));
  EXPECT_THAT(exes, ElementsAre("dcc32.exe", "dcc64.exe", "dcclinux64.exe", "dccosx64.exe", "dccosxarm64.exe",
                                "dccaarm.exe", "dccaarm64.exe", "dcciosarm64.exe", "dcciossimarm64.exe"));
  TStringList bds;
  for (const TBdsProduct& row : BdsProducts()) bds.push_back(row.BdsVersion);
  EXPECT_THAT(bds, ElementsAre("8.0", "9.0", "10.0", "11.0", "12.0", "14.0", "15.0", "16.0", "17.0", "18.0", "19.0",
                               "20.0", "21.0", "22.0", "23.0", "37.0"));
  EXPECT_STREQ(BdsProducts().back().Product, "RAD Studio 13 Florence");
  // Index 13 is the row of BDS "22.0", counting from 0 at "8.0". A row inserted before it shifts
  // this index.
  EXPECT_STREQ(BdsProducts()[13].Version, "11");
}

}  // namespace
}  // namespace relay
