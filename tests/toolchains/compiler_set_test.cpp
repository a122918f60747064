// The compiler set: Delphi candidates, ordering and filtering, Free Pascal, the description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"
#include "toolchains/compiler_fixtures.h"
#include "toolchains/compiler_set.h"

namespace relay {

// Answers one Free Pascal query from RELAY_FAKE_FPC ("VERSION|OS|CPU").
RELAY_CHILD_MODE(fake_fpc) {
  // Padding to three fields keeps the indexes 0 to 2 valid when the variable is unset or holds
  // fewer parts.
  TStringList answers = SplitString(GetEnv("RELAY_FAKE_FPC"), '|');
  answers.resize(3);
  std::string option = argc > 1 ? argv[1] : "";
  // Each start answers one query: with "3.2.2|Win64|x86_64", -iTO prints Win64. An unknown option,
  // or none, prints an empty line.
  std::string answer = option == "-iV" ? answers[0] : option == "-iTO" ? answers[1] : option == "-iTP" ? answers[2] : "";
  // The special answers act per field, so "!exit|win64|x86_64" fails the version query while both
  // target queries still succeed.
  if (answer == "!exit") return 1;
  if (answer == "!crash") std::abort();
  // Two minutes is far beyond the 300 ms limit that the hanging-compiler test passes to FpcInfo.
  if (answer == "!hang") std::this_thread::sleep_for(std::chrono::minutes(2));
  std::printf("%s\n", answer.c_str());
  return 0;
}

namespace {

using test::EnvOverride;
using test::FakeFpc;
using test::MakeFakeDelphi;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Points both Program Files variables into the test's folder.
class ProgramFilesTest : public ::testing::Test {
protected:
  std::string Studio(const std::string& variable) const {
    return JoinPath(JoinPath(JoinPath(Dir.File(variable), "Embarcadero"), "Studio"), "");
  }
  // root/<variable>/Embarcadero/Studio/<version>
  std::string Under(const std::string& variable, const std::string& version) const {
    // The result is a relative name with "/" separators; TempDir::File turns it into the
    // platform's form.
    return variable + "/Embarcadero/Studio/" + version;
  }

  // Dir must stay the first member: the two overrides below build their values from it. Members
  // are destroyed in reverse order, so the variables are restored before the folder is removed.
  TempDir Dir;
  EnvOverride FX86{"ProgramFiles(x86)", Dir.File("pf86")};
  EnvOverride FPf{"ProgramFiles", Dir.File("pf")};
};

TStringList Versions(const TCompilerSet& set) {
  TStringList versions;
  for (int i = 0; i < set.DelphiCount(); ++i) versions.push_back(set.DelphiAt(i).BdsVersion);
  return versions;
}

TEST_F(ProgramFilesTest, FindsInstallationsHighestVersionFirst) {
  test::TFakeDelphi older = MakeFakeDelphi(Dir, Under("pf86", "23.0"), {"dcc32.exe", "dccaarm64.exe"}, true);
  MakeFakeDelphi(Dir, Under("pf86", "Delphi"), {"dcc32.exe"}, true);
  MakeFakeDelphi(Dir, Under("pf", "37.0"), {"dcc32.exe", "dcc64.exe"}, true);
  MakeFakeDelphi(Dir, Under("pf", "23.0"), {"dcc64.exe"}, true);
  ForceDirectories(Dir.File(Under("pf", "24.0")));  // no rsvars.bat: not a candidate

  TCompilerSet set;
  set.Detect("", "", "off");
  // In order these come from pf, pf86, pf and pf86. A folder name that is no number, such as
  // "Delphi", sorts after the numbered versions.
  EXPECT_THAT(Versions(set), ElementsAre("37.0", "23.0", "23.0", "Delphi"));
  EXPECT_EQ(set.DelphiAt(1).RsVars, FullPath(older.RsVars));  // equal versions: first found first
  EXPECT_THAT(set.Notes(), IsEmpty());

  // Only the older installation has the Android64 compiler.
  ASSERT_NE(set.PickDelphi("android64"), nullptr);
  // The platform name is matched in any letter case: "android64" finds the installation that has
  // dccaarm64.exe, although a higher version stands before it.
  EXPECT_EQ(set.PickDelphi("android64")->RsVars, FullPath(older.RsVars));
  // Both 37.0 and the 23.0 under pf have dcc64.exe, and the first in order is picked. No folder
  // has dcclinux64.exe, so the next query gives null.
  EXPECT_EQ(set.PickDelphi("Win64")->BdsVersion, "37.0");
  EXPECT_EQ(set.PickDelphi("Linux64"), nullptr);
}

TEST_F(ProgramFilesTest, TheDelphiOptionKeepsOneVersion) {
  MakeFakeDelphi(Dir, Under("pf86", "23.0"), {"dcc32.exe"}, true);
  MakeFakeDelphi(Dir, Under("pf", "37.0"), {"dcc32.exe"}, false);
  // Each pair holds the option and the versions that must remain. The whole name has to match, so
  // "23" does not select 23.0; an empty option keeps both, highest first.
  const std::pair<std::string, TStringList> cases[] = {
      {"23.0", {"23.0"}}, {"37.0", {"37.0"}}, {"23", {}}, {"off", {}}, {"OFF", {}}, {"", {"37.0", "23.0"}},
  };
  for (const auto& [option, expected] : cases) {
    TCompilerSet set;
    set.Detect("", option, "off");
    EXPECT_EQ(Versions(set), expected) << option;
    // The 37.0 MSBuild note stays whichever installations are kept; "off" looks nowhere.
    EXPECT_EQ(set.Notes().size(), SameText(option, "off") ? 0u : 1u) << option;
  }
}

TEST_F(ProgramFilesTest, TheSameRsVarsTwiceIsOneInstallation) {
  MakeFakeDelphi(Dir, Under("pf", "23.0"), {"dcc32.exe"}, true);
  // Both variables lead to the same folder, in another letter case where names ignore case.
  std::string same = Dir.File("pf");
  // This override sits on top of the fixture's own one for the same variable and is destroyed
  // first, so the values are put back in the right order.
  EnvOverride x86("ProgramFiles(x86)", PathNamesIgnoreCase() ? AsciiUpper(same) : same);
  TCompilerSet set;
  set.Detect("", "", "off");
  EXPECT_EQ(set.DelphiCount(), 1);
}

TEST_F(ProgramFilesTest, AnOverrideIsTheOnlyPlaceSearched) {
  MakeFakeDelphi(Dir, Under("pf", "37.0"), {"dcc32.exe"}, true);
  test::TFakeDelphi other = MakeFakeDelphi(Dir, "elsewhere/22.0", {"dcc32.exe"}, true);
  TCompilerSet set;
  // The version 22.0 comes from the name of the folder above bin. The 37.0 under pf would be found
  // by the normal search, but a given rsvars.bat replaces that search.
  set.Detect(other.RsVars, "", "off");
  EXPECT_THAT(Versions(set), ElementsAre("22.0"));
  // The version option filters a given rsvars.bat as well. Reusing the set also shows that every
  // Detect starts afresh: the 22.0 found before is gone.
  set.Detect(other.RsVars, "23.0", "off");
  EXPECT_EQ(set.DelphiCount(), 0);
  EXPECT_THAT(set.Notes(), IsEmpty());
  std::string missing = Dir.File("nowhere/rsvars.bat");
  set.Detect(missing, "", "off");
  EXPECT_EQ(set.DelphiCount(), 0);
  EXPECT_THAT(set.Notes(), ElementsAre("rsvars.bat not found: " + missing));
}

TEST(AddDelphiTest, FillsTheInstallationFromItsFolderAndRsVars) {
  TempDir dir;
  test::TFakeDelphi fake = MakeFakeDelphi(dir, "Studio/23.0", {"dcc32.exe", "dcc64.exe", "dcclinux64.exe"}, true);
  TCompilerSet set;
  set.Detect(fake.RsVars, "", "off");
  ASSERT_EQ(set.DelphiCount(), 1);
  const TDelphiInstall& d = set.DelphiAt(0);
  EXPECT_EQ(d.BdsVersion, "23.0");
  // The folder name 23.0 is translated to the product's own version, 12, while BdsVersion keeps
  // the folder name.
  EXPECT_EQ(d.Version, "12");
  EXPECT_EQ(d.Product, "RAD Studio 12 Athens");
  EXPECT_EQ(d.RootDir, IncludeTrailingDelim(FullPath(fake.Root)));
  EXPECT_EQ(d.RsVars, FullPath(fake.RsVars));
  EXPECT_EQ(d.MsBuild, JoinPath(ExtractFileDir(fake.MsBuild), "MSBuild.exe"));
  // The platforms follow from the compilers in bin: dcc32.exe gives Win32, dcc64.exe gives Win64
  // and dcclinux64.exe gives Linux64.
  EXPECT_THAT(d.Platforms, ElementsAre("Win32", "Win64", "Linux64"));
  // This value is set by the first line that MakeFakeDelphi writes into rsvars.bat.
  EXPECT_EQ(d.EnvValue("BDSINCLUDE"), JoinPath(fake.Root, "include"));
  EXPECT_FALSE(d.EnvValue("PATH").empty());  // the connector's own environment is the start
  EXPECT_THAT(set.Notes(), IsEmpty());
}

TEST(AddDelphiTest, WritesItsNotesInTheirExactWords) {
  TempDir dir;
  test::TFakeDelphi bare = MakeFakeDelphi(dir, "Tools/Delphi", {"dcc32.exe"}, false);
  test::TFakeDelphi empty = MakeFakeDelphi(dir, "Studio/21.0", {}, true);
  TCompilerSet set;

  set.Detect(bare.RsVars, "", "off");
  ASSERT_EQ(set.DelphiCount(), 1);
  // A folder name outside the known versions serves unchanged as the version and as the end of the
  // product name.
  EXPECT_EQ(set.DelphiAt(0).BdsVersion, "Delphi");
  EXPECT_EQ(set.DelphiAt(0).Version, "Delphi");
  EXPECT_EQ(set.DelphiAt(0).Product, "RAD Studio Delphi");
  EXPECT_THAT(set.DelphiAt(0).Platforms, ElementsAre("Win32"));
  EXPECT_THAT(set.Notes(), ElementsAre("RAD Studio Delphi: MSBuild.exe not found through rsvars.bat; "
                                       "only .dpr projects for Win32/Win64 can be built."));

  // MSBuild alone is not enough: without a compiler in bin the candidate is dropped. The note of
  // the previous Detect must be gone as well.
  set.Detect(empty.RsVars, "", "off");
  EXPECT_EQ(set.DelphiCount(), 0);
  EXPECT_THAT(set.Notes(), ElementsAre("Skipped " + IncludeTrailingDelim(FullPath(empty.Root)) +
                                       ": no Delphi compilers in its bin folder."));
}

TEST(AddDelphiTest, BdsMovesTheRootButNotTheVersion) {
  TempDir dir;
  test::TFakeDelphi real = MakeFakeDelphi(dir, "real/anything", {"dcc64.exe"}, true);
  // The extra lines follow the FrameworkDir line that MakeFakeDelphi writes, so the later value
  // wins. %BDS% expands to the real root, giving "real/anything-missing", a folder that does not
  // exist, and therefore MsBuild is empty below.
  test::TFakeDelphi pointer =
      MakeFakeDelphi(dir, "links/37.0", {}, true, {"@SET BDS=" + real.Root, "@SET FrameworkDir=%BDS%-missing"});
  TCompilerSet set;
  set.Detect(pointer.RsVars, "", "off");
  ASSERT_EQ(set.DelphiCount(), 1);
  const TDelphiInstall& d = set.DelphiAt(0);
  EXPECT_EQ(d.RootDir, IncludeTrailingDelim(real.Root));
  // The version still comes from the folder that holds rsvars.bat, links/37.0, and not from
  // "anything", the folder BDS names. The compilers are looked up under the BDS root, since the
  // bin folder of links/37.0 has none.
  EXPECT_EQ(d.BdsVersion, "37.0");
  EXPECT_EQ(d.Product, "RAD Studio 13 Florence");
  EXPECT_THAT(d.Platforms, ElementsAre("Win64"));
  EXPECT_EQ(d.MsBuild, "");
  EXPECT_EQ(d.DccFor("Win64"), IncludeTrailingDelim(real.Root) + "bin" + PathDelim() + "dcc64.exe");
}

TEST(DescribeTest, ListsInstallationsCompilerAndNotes) {
  TempDir dir;
  test::TFakeDelphi fake = MakeFakeDelphi(dir, "Studio/23.0", {"dcc32.exe", "dcc64.exe"}, false);
  FakeFpc fpc(dir, "fpc-bin/fake-fpc", "3.2.2|Win64|x86_64");
  TCompilerSet set;
  set.Detect(fake.RsVars, "", fpc.Path());
  TStringList lines;
  set.Describe(lines);
  // The order is fixed: each installation with its root on the next line, then Free Pascal, then
  // the notes.
  EXPECT_THAT(lines, ElementsAre("Delphi 12 (RAD Studio 12 Athens, BDS 23.0): Win32, Win64",
                                 "  " + IncludeTrailingDelim(FullPath(fake.Root)),
                                 "Free Pascal 3.2.2: Win64 (Delphi mode)  " + FullPath(fpc.Path()),
                                 "Note: RAD Studio 12 Athens: MSBuild.exe not found through rsvars.bat; "
                                 "only .dpr projects for Win32/Win64 can be built."));

  // The second Detect finds neither kind of compiler, which brings the "No compiler found." line;
  // the earlier Free Pascal result must not survive.
  set.Detect(dir.File("missing.bat"), "", "off");
  lines.clear();
  set.Describe(lines);
  EXPECT_THAT(lines, ElementsAre("No compiler found.", "Note: rsvars.bat not found: " + dir.File("missing.bat")));
}

// One compiler's answers and what Detect must make of them. An empty Platform selects the branch
// that expects no compiler and exactly one note.
struct TFpcCase {
  const char* Description;
  std::string Answers;
  std::string Platform;  // empty: dropped
  std::string Note;      // after "Free Pascal at PATH: " when dropped
};

TEST(DetectFpcTest, AsksTheCompilerAndReadsTheTargetTable) {
  // Names match in any letter case and with blanks trimmed: " 3.2.0 |win32|i386" gives version
  // 3.2.0 for Win32. System and processor must match as a pair, so win32 with x86_64 is dropped.
  // The note shows what was read: a crashed system query leaves the part before the slash empty,
  // as in "/x86_64".
  const TFpcCase cases[] = {
      {"Windows 64-bit, letters in any case", "3.2.2|Win64|X86_64", "Win64", ""},
      {"Windows 32-bit", " 3.2.0 |win32|i386", "Win32", ""},
      {"Linux", "3.2.2|linux|x86_64", "Linux64", ""},
      {"macOS on ARM", "3.3.1|Darwin|AArch64", "OSXARM64", ""},
      {"macOS on Intel", "3.2.2|darwin|x86_64", "OSX64", ""},
      {"a pair outside the table", "3.2.2|win32|x86_64", "", "could not read its version or target (win32/x86_64)."},
      {"version query fails", "!exit|win64|x86_64", "", "could not read its version or target (win64/x86_64)."},
      {"target query crashes", "3.2.2|!crash|x86_64", "", "could not read its version or target (/x86_64)."},
      {"prints nothing", "||", "", "could not read its version or target (/)."},
  };
  TempDir dir;
  for (const TFpcCase& c : cases) {
    // The difference of the addresses is the index of the case, so each copy of the test program
    // gets its own folder; copy_file would fail on a file that already exists. The variables set
    // by FakeFpc last for one round of the loop.
    FakeFpc fpc(dir, std::string("fpc-") + std::to_string(&c - cases) + "/fake-fpc", c.Answers);
    TCompilerSet set;
    set.Detect("", "off", fpc.Path());
    if (c.Platform.empty()) {
      EXPECT_EQ(set.Fpc(), nullptr) << c.Description;
      EXPECT_THAT(set.Notes(), ElementsAre("Free Pascal at " + FullPath(fpc.Path()) + ": " + c.Note)) << c.Description;
    } else {
      // ASSERT leaves the test at once, so the lines below can use the pointer; the notes in the
      // message tell why the compiler was dropped.
      ASSERT_NE(set.Fpc(), nullptr) << c.Description << ": " << JoinStrings(set.Notes(), "; ");
      EXPECT_EQ(set.Fpc()->Platform, c.Platform) << c.Description;
      EXPECT_EQ(set.Fpc()->Version, Trim(SplitString(c.Answers, '|')[0])) << c.Description;
      EXPECT_EQ(set.Fpc()->Exe, FullPath(fpc.Path())) << c.Description;
      EXPECT_THAT(set.Notes(), IsEmpty()) << c.Description;
    }
    // While fpc lives, TMPDIR, TMP and TEMP lead into dir, so TempFolder() is the folder the
    // queries used. The answer file must be gone after failed and crashed queries too.
    EXPECT_FALSE(FileExists(TempFolder() + FpcQueryFileName())) << c.Description;
  }
}

TEST(DetectFpcTest, OptionsOffMissingAndUnstartable) {
  TempDir dir;
  TCompilerSet set;
  for (const char* off : {"off", "OFF"}) {
    set.Detect("", "off", off);
    EXPECT_EQ(set.Fpc(), nullptr);
    EXPECT_THAT(set.Notes(), IsEmpty());
  }
  std::string missing = dir.File("no/fpc");
  // A compiler named explicitly but missing earns a note, unlike a search of PATH that finds
  // nothing.
  set.Detect("", "off", missing);
  EXPECT_THAT(set.Notes(), ElementsAre("Free Pascal not found at " + missing));

  // A file that exists but is no program at all.
  std::string bogus = dir.Write("bogus-fpc", "not a program");
  set.Detect("", "off", bogus);
  EXPECT_EQ(set.Fpc(), nullptr);
  ASSERT_EQ(set.Notes().size(), 1u);
  // Only the text before the error code is compared, because the code depends on the system.
  EXPECT_THAT(set.Notes()[0], ::testing::StartsWith("Free Pascal: Cannot start " + FullPath(bogus) + " (error "));
}

TEST(DetectFpcTest, SearchesPathSkippingEmptyEntries) {
  TempDir dir;
  // The copy must carry the platform's own compiler name, since the search of PATH looks for that
  // name.
  FakeFpc fpc(dir, "second/" + FpcExeName(), "3.2.2|linux|x86_64");
  ForceDirectories(dir.File("first"));
  std::string sep(1, PathListSeparator());
  // With ":" as separator this reads ":first::second:", with empty entries at the start, in the
  // middle and at the end. The folder "first" exists but holds no compiler, so the search has to
  // go on past it.
  EnvOverride path("PATH", sep + dir.File("first") + sep + sep + dir.File("second") + sep);
  TCompilerSet set;
  set.Detect("", "off", "");
  ASSERT_NE(set.Fpc(), nullptr) << JoinStrings(set.Notes(), "; ");
  EXPECT_EQ(set.Fpc()->Exe, JoinPath(dir.File("second"), FpcExeName()));

  // The compiler still exists in "second" but is no longer on PATH. This override goes first at
  // the end of the test, then the one above restores the original value.
  EnvOverride nothing("PATH", dir.File("first"));
  set.Detect("", "off", "");
  EXPECT_EQ(set.Fpc(), nullptr);
  EXPECT_THAT(set.Notes(), IsEmpty());
}

TEST(FpcInfoTest, AHangingCompilerAnswersNothingWithinTheLimit) {
  TempDir dir;
  FakeFpc fpc(dir, "fake-fpc", "!hang|linux|x86_64");
  // The child would sleep for two minutes; after 300 ms the query gives up and returns an empty
  // answer.
  EXPECT_EQ(FpcInfo(fpc.Path(), "-iV", dir.File("out.txt"), 300), "");
  // Only the version field hangs, so the same compiler must still answer this query, with the same
  // output file and the default limit.
  EXPECT_EQ(FpcInfo(fpc.Path(), "-iTO", dir.File("out.txt")), "linux");
}

}  // namespace
}  // namespace relay
