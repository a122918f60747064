// The build driver against fake compilers: routes, exact command lines, folders, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/text.h"
#include "compile/build_confinement.h"
#include "compile/build_driver.h"
#include "compile/command_line_fit.h"
#include "compile/diagnostics.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/text_file.h"
#include "support/test_support.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

using test::TempDir;

// The native path delimiter as a string, so that expected paths can be built with +.
const std::string D(1, PathDelim());

// Tells the platform by the file name of the fake compiler that the build passes in, and so also
// decides which names its copies and outputs carry.
bool WindowsFlavour() { return EndsText(".exe", RELAY_FAKE_COMPILER); }

// How the fake compiler was started, as it recorded it.
struct TRecordedRun {
  std::string Cwd;
  TStringList Args;  // with the lines of a response file in its place
  TStringList Env;
  // The paths of the response files themselves; the options they held are already in Args.
  TStringList ResponseFiles;
};

// Turns the record into one entry per compiler start. A missing file gives an empty list, which is
// how the tests check that no compiler ran. A run counts only once its "end" line is there, so a
// record cut short adds nothing.
std::vector<TRecordedRun> ReadRecord(const std::string& file) {
  std::vector<TRecordedRun> runs;
  if (!FileExists(file)) return runs;
  TRecordedRun run;
  for (const std::string& line : SplitLines(ReadFileBytes(file))) {
    if (StartsWith(line, "cwd=")) run.Cwd = line.substr(4);
    if (StartsWith(line, "arg=")) run.Args.push_back(line.substr(4));
    if (StartsWith(line, "env=")) run.Env.push_back(line.substr(4));
    if (StartsWith(line, "rsp=")) run.ResponseFiles.push_back(line.substr(4));
    if (line == "end") {
      runs.push_back(run);
      // Starting afresh keeps the arguments and variables of one run out of the next.
      run = TRecordedRun();
    }
  }
  return runs;
}

// Compares whole entries with their case, so an environment line must match in both name and
// value.
bool Contains(const TStringList& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Gives each test its own root folder, job folder, record file and compiler set. A test detects
// compilers made of fake tools, writes sources, calls Build, then compares FLines, the summary,
// the log and the record of what was started.
class BuildDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The compiler queries answer through a file in the temporary folder; a folder of the
    // test's own keeps test programs that run side by side apart.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
      // The old value must be saved before the next line replaces it. HasEnv is stored as well,
      // because an unset variable and an empty one have to be restored differently.
      FSavedTemp.push_back({name, HasEnv(name), GetEnv(name)});
      SetEnv(name, FRoot.File("tmp"));
    }
    // The variables above already point here, so the folder has to exist before anything asks for
    // a temporary file.
    ForceDirectories(FRoot.File("tmp"));
    FRecord = FRoot.File("record.txt");
    SetEnv("FAKE_COMPILER_RECORD", FRecord);
    // A marker with no meaning to a compiler: whether it shows up in a recorded run tells if the
    // build passed on the whole environment.
    SetEnv("RELAY_TEST_INHERITED", "from-the-connector");
    FJobDir = FRoot.File("job");
    ForceDirectories(Src());
  }
  // The environment belongs to the process, so changes left behind would reach the tests that run
  // after this one.
  void TearDown() override {
    for (const auto& saved : FSavedTemp) {
      if (saved.WasSet)
        SetEnv(saved.Name, saved.Value);
      else
        UnsetEnv(saved.Name);
    }
    UnsetEnv("FAKE_COMPILER_RECORD");
    UnsetEnv("RELAY_TEST_INHERITED");
    // One test sets this variable itself. Removing it here also covers the case where that test
    // ends early at a failed ASSERT.
    UnsetEnv("NoDefaultCurrentDirectoryInExePath");
  }

  std::string Src() const { return JobFolderAt(FJobDir).Src; }
  std::string Out() const { return JobFolderAt(FJobDir).Out; }
  std::string Dcu() const { return JobFolderAt(FJobDir).Dcu; }
  std::string Log() const { return JobFolderAt(FJobDir).BuildLog; }
  // Lets tests write forward slashes on every platform and still compare against native paths.
  std::string SrcFile(const std::string& relative) const { return Src() + D + ToNativeSeparators(relative); }
  // Writes below FRoot, not below FJobDir. The two agree only while FJobDir is the "job" folder
  // from SetUp, so a test that moves FJobDir must write its sources another way.
  void WriteSrc(const std::string& relative, const std::string& text) const {
    FRoot.Write("job/build/src/" + relative, text);
  }

  // Puts the fake under the name of the tool it plays. The copy has no overwrite option and throws
  // if the target exists, so each path can be made once per test.
  std::string CopyFake(const std::string& relative) const {
    std::string target = FRoot.File(relative);
    ForceDirectories(ExtractFileDir(target));
    std::filesystem::copy_file(FsPath(RELAY_FAKE_COMPILER), FsPath(target));
    // The build's environment may be cut down to a few variables; the fake reads this too.
    WriteFileBytes(JoinPath(ExtractFileDir(target), "fake-env.txt"), "FAKE_COMPILER_RECORD=" + FRecord + "\n");
    return target;
  }

  // A Delphi installation made of fake tools: returns its rsvars.bat.
  std::string MakeDelphi(bool withMsBuild, const TStringList& compilers) {
    // Keeps its trailing delimiter, so tests append "lib" directly; the BDS line below is written
    // without it.
    FDelphiRoot = FRoot.File("Studio/23.0") + D;
    for (const std::string& exe : compilers) CopyFake("Studio/23.0/bin/" + exe);
    // RELAY_TEST_MARK exists only in rsvars.bat, so finding it in a compiler's environment shows
    // that the installation's variables were passed on.
    std::string lines = "@SET BDS=" + ExcludeTrailingDelim(FDelphiRoot) + "\r\n@SET RELAY_TEST_MARK=from-rsvars\r\n";
    // MSBuild is looked up through FrameworkDir. Leaving out both the copy and the variable gives
    // an installation that has only its command-line compilers.
    if (withMsBuild) {
      CopyFake("framework/MSBuild.exe");
      lines += "@SET FrameworkDir=" + FRoot.File("framework") + "\r\n";
    }
    return FRoot.Write("Studio/23.0/bin/rsvars.bat", lines);
  }
  std::string MakeFpc() const { return CopyFake(WindowsFlavour() ? "fpc/fpc.exe" : "fpc/fpc"); }

  // Fills in what the tests rarely vary. The time limit of a minute is far above what a fake
  // needs, and the source scan is on; AllowBuildEvents keeps its default.
  TBuildRequest Request(const std::string& projectFile, const std::string& platform,
                        const std::string& config = "Debug") const {
    TBuildRequest r;
    r.ProjectFile = projectFile;
    r.Platform = platform;
    r.Config = config;
    r.TimeoutMs = 60000;
    r.ScanSources = true;
    return r;
  }

  // Runs the two steps in the order they depend on: the check fills folders, which the build
  // needs, and a refused project never gets to BuildJob. FLines is not cleared, so a test that
  // builds in a loop and compares lines clears it before each call.
  TBuildSummary Build(const TBuildRequest& request) {
    TBuildSummary summary;
    summary.ErrorCount = 99;  // whatever it held: the build starts from zero
    TStringList folders;
    if (CheckJobProject(summary, JobFolderAt(FJobDir), request, folders, FLines))
      BuildJob(summary, FCompilers, JobFolderAt(FJobDir), request, folders, FLines);
    return summary;
  }

  struct TSavedVariable {
    std::string Name;
    bool WasSet;
    std::string Value;
  };
  std::vector<TSavedVariable> FSavedTemp;
  // Created with the fixture, before SetUp redirects the temporary folder variables, so its place
  // does not depend on them.
  TempDir FRoot;
  std::string FRecord;
  std::string FJobDir;
  std::string FDelphiRoot;
  TCompilerSet FCompilers;
  TStringList FLines;
};

// Semicolons stand between entries and nothing is dropped: an empty last entry leaves "a;b c;"
// with a semicolon at its end.
TEST(BuildDriverText, JoinWithSemicolons) {
  struct {
    TStringList List;
    std::string Joined;
  } cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b c", ""}, "a;b c;"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinWithSemicolons(c.List), c.Joined);
}

// A folder is listed for the files directly in it, so beta/deep appears without beta. The two
// units in zeta list it once. A folder with only a .dpk or a text file is left out, and the root
// is there because of P.dpr.
TEST_F(BuildDriverTest, SourceFoldersAreTheFoldersOfSourcesSortedOnce) {
  WriteSrc("P.dpr", "");
  WriteSrc("zeta/a.pas", "");
  WriteSrc("zeta/b.PAS", "");
  WriteSrc("Alpha/x.inc", "");
  WriteSrc("beta/deep/r.res", "");
  WriteSrc("gamma/u.pp", "");
  WriteSrc("pkg/Only.dpk", "");
  WriteSrc("docs/readme.txt", "");
  EXPECT_EQ(SourceFolders(Src()), (TStringList{Src(), SrcFile("Alpha"), SrcFile("beta/deep"), SrcFile("gamma"),
                                               SrcFile("zeta")}));
}

// Windows folds the case of A-Z, so two spellings name one folder there and two on POSIX.
TEST_F(BuildDriverTest, SourceFoldersDifferingOnlyInCaseFollowThePlatformsRule) {
  WriteSrc("Units/a.pas", "");
  WriteSrc("units/b.pas", "");
  WriteSrc("UNITS/c.inc", "");
  WriteSrc("other/d.pp", "");
  TStringList folders = SourceFolders(Src());
  ASSERT_FALSE(folders.empty());
  size_t unitFolders = 0;
  // Counts every spelling, since where case is folded the test does not depend on which of the
  // three names remains.
  for (const std::string& folder : folders) unitFolders += SameText(ExtractFileName(folder), "units") ? 1 : 0;
  EXPECT_EQ(folders.size(), unitFolders + 1);
  // In byte order "UNITS" would come before "other", as capitals precede small letters. Finding
  // "other" first shows that the sorting ignores case on every platform.
  EXPECT_EQ(folders.front(), SrcFile("other"));
  EXPECT_EQ(unitFolders, PathNamesIgnoreCase() ? 1u : 3u);
}

TEST_F(BuildDriverTest, SourceFoldersOfAPackageAloneAreEmpty) {
  // A .dpk does not make its folder a source folder, so not even the root is listed.
  WriteSrc("Only.dpk", "package Only; end.");
  EXPECT_TRUE(SourceFolders(Src()).empty());
}

TEST_F(BuildDriverTest, FreePascalGetsItsExactCommandLineInTheProjectFolder) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // Taken from the detected compiler, because the fake Free Pascal does not target the same
  // platform on every system.
  const std::string platform = FCompilers.Fpc()->Platform;
  WriteSrc("app/Hello.dpr", "program Hello; uses U; begin end.");
  WriteSrc("app/lib/U.pas", "unit U; interface implementation end.");
  // Stands for the log of an earlier build; the check on "left over" below proves that a build
  // replaces the log instead of adding to it.
  WriteFileBytes(FJobDir + D + "build.log", "left over from an earlier build\n");

  // The configuration name is matched with its case: only "Release" gets the optimising switches,
  // and "release" is built like "Debug".
  struct {
    std::string Config;
    TStringList Switches;
  } cases[] = {{"Debug", {"-g", "-gl"}}, {"release", {"-g", "-gl"}}, {"Release", {"-O2", "-Xs"}}};
  for (const auto& c : cases) {
    // Without this the runs of earlier rows could still be in the record, and the check for
    // exactly one run would say nothing about this build.
    DeleteFileAt(FRecord);
    TBuildSummary s = Build(Request("app/Hello.dpr", platform, c.Config));
    // Each source folder gives an -Fu and an -Fi in sorted order. The root of src is missing
    // because no source lies directly in it.
    TStringList expected = {"-Mdelphi", "-B", "-FE" + Out(), "-FU" + Dcu(),
                            "-Fu" + SrcFile("app"), "-Fi" + SrcFile("app"),
                            "-Fu" + SrcFile("app/lib"), "-Fi" + SrcFile("app/lib"), "-vew"};
    expected.insert(expected.end(), c.Switches.begin(), c.Switches.end());
    expected.push_back(SrcFile("app/Hello.dpr"));
    auto runs = ReadRecord(FRecord);
    ASSERT_EQ(runs.size(), 1u) << c.Config;
    EXPECT_EQ(runs[0].Args, expected) << c.Config;
    // The recorded folder may come without a trailing delimiter, so one is added before the paths
    // are compared.
    EXPECT_TRUE(SamePath(IncludeTrailingDelim(runs[0].Cwd), SrcFile("app") + D)) << runs[0].Cwd;
    // The connector's own variables reach Free Pascal only where builds keep the whole environment.
    EXPECT_EQ(Contains(runs[0].Env, "RELAY_TEST_INHERITED=from-the-connector"), !PlatformMinimalEnvironment());
    EXPECT_EQ(s.Compiler, "fpc");
    EXPECT_EQ(s.CompilerVersion, "3.2.2");
    EXPECT_EQ(s.ExitCode, 0);
    EXPECT_EQ(s.ErrorCount, 0);
    EXPECT_FALSE(s.TimedOut);
    EXPECT_TRUE(FileExists(Out() + D + (WindowsFlavour() ? "Hello.exe" : "Hello")));
    EXPECT_TRUE(DirectoryExists(Dcu()));
    EXPECT_FALSE(ContainsText(ReadFileBytes(Log()), "left over"));
    EXPECT_TRUE(ContainsText(ReadFileBytes(Log()), "Fake compiler building Hello.dpr"));
  }
}

TEST_F(BuildDriverTest, DelphiCompilerGetsItsExactCommandLineAndTheInstallationsEnvironment) {
  // MSBuild is available here, yet P.dpr has no .dproj beside it, so the command-line compiler for
  // the platform is started directly.
  FCompilers.Detect(MakeDelphi(true, {"dcc32.exe", "dcc64.exe"}), "", "off");
  // Counts installations, not compilers: dcc32 and dcc64 in one folder make one.
  ASSERT_EQ(FCompilers.DelphiCount(), 1);
  WriteSrc("P.dpr", "program P; begin end.");
  WriteSrc("units/U.pas", "unit U; interface implementation end.");

  struct {
    std::string Platform;
    std::string Config;
    std::string Exe;
    TStringList Switches;
  } cases[] = {
      {"Win32", "Debug", "dcc32.exe", {"-$D+", "-$L+", "-$O-"}},
      {"Win64", "Release", "dcc64.exe", {"-$D-", "-$L-", "-$O+"}},
      {"Win32", "release", "dcc32.exe", {"-$D+", "-$L+", "-$O-"}},
  };
  for (const auto& c : cases) {
    DeleteFileAt(FRecord);
    TBuildSummary s = Build(Request("P.dpr", c.Platform, c.Config));
    // The library folder follows the platform but always ends in "release", for Debug builds too:
    // Win32 gives lib, win32, release.
    std::string lib = FDelphiRoot + "lib" + D + AsciiLower(c.Platform) + D + "release";
    // The installation's own units come before these folders in -U and -R, so they are found
    // first; -I gets the project's folders alone.
    std::string dirs = Src() + ";" + SrcFile("units");
    TStringList expected = {"-B", "-Q", "-E" + Out(), "-N0" + Dcu(),
                            "-NSSystem;Xml;Data;Datasnap;Web;Soap;Winapi;Vcl;Vcl.Imaging;Vcl.Touch;Vcl.Samples;System.Win;FMX",
                            "-U" + lib + ";" + dirs, "-R" + lib + ";" + dirs, "-I" + dirs};
    expected.insert(expected.end(), c.Switches.begin(), c.Switches.end());
    expected.push_back(SrcFile("P.dpr"));
    auto runs = ReadRecord(FRecord);
    ASSERT_EQ(runs.size(), 1u) << c.Platform;
    EXPECT_EQ(runs[0].Args, expected) << c.Platform;
    EXPECT_TRUE(SamePath(IncludeTrailingDelim(runs[0].Cwd), Src() + D)) << runs[0].Cwd;
    // Where builds get a minimal environment, the installation's extra variables stay behind too.
    EXPECT_EQ(Contains(runs[0].Env, "RELAY_TEST_MARK=from-rsvars"), !PlatformMinimalEnvironment());
    EXPECT_EQ(s.Compiler, "delphi");
    EXPECT_EQ(s.CompilerVersion, "12");
    EXPECT_EQ(s.ExitCode, 0);
    EXPECT_TRUE(FileExists(Out() + D + "P.exe"));
  }
}

// Folders with long names, as many as it takes for their switches alone to pass the
// platform's command-line limit: returns their count.
size_t WriteMoreFoldersThanALineHolds(const std::function<void(const std::string&, const std::string&)>& writeSrc,
                                      size_t srcLength) {
  const std::string name(100, 'f');
  // The factor 2 is for -Fu and -Fi. With a src path of 40 characters a folder costs 2 * (3 + 40 +
  // 1 + 100 + 4 + 1 + 3) = 304, so a limit of 32000 would give 105 + 10 = 115 folders.
  size_t perFolder = 2 * (3 + srcLength + 1 + name.size() + 4 + 1 + 3);  // "-Fu" + folder, quoted
  size_t count = CommandLineLimit() / perFolder + 10;
  // Four digits keep the names equally long and in number order up to 9999. The .inc file is what
  // makes each folder count as a source folder.
  for (size_t i = 0; i < count; ++i) writeSrc(name + Format("%04zu", i) + "/x.inc", "{ }");
  return count;
}

TEST_F(BuildDriverTest, TooManyFoldersForTheLineGoThroughAResponseFileOrAreRefused) {
  const size_t count =
      WriteMoreFoldersThanALineHolds([&](const std::string& r, const std::string& t) { WriteSrc(r, t); }, Src().size());
  WriteSrc("P.dpr", "program P; begin end.");
  const TStringList folders = SourceFolders(Src());
  // The one extra folder is the root of src, which holds P.dpr.
  ASSERT_EQ(folders.size(), count + 1);

  // Free Pascal gets every option, from a response file in the job folder beside src.
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  TBuildSummary s = Build(Request("P.dpr", FCompilers.Fpc()->Platform, "Release"));
  // The fake puts the lines of a response file in its place among the arguments, so the expected
  // list reads as if everything had fitted on the line.
  TStringList expected = {"-Mdelphi", "-B", "-FE" + Out(), "-FU" + Dcu()};
  for (const std::string& folder : folders) expected.insert(expected.end(), {"-Fu" + folder, "-Fi" + folder});
  expected.insert(expected.end(), {"-vew", "-O2", "-Xs", SrcFile("P.dpr")});
  auto runs = ReadRecord(FRecord);
  ASSERT_EQ(runs.size(), 1u) << FLines.front();
  EXPECT_EQ(runs[0].Args, expected);
  ASSERT_EQ(runs[0].ResponseFiles.size(), 1u);
  EXPECT_TRUE(SamePath(runs[0].ResponseFiles[0], JobFolderAt(FJobDir).BuildArea + D + "fpc-options.rsp")) << runs[0].ResponseFiles[0];
  EXPECT_EQ(s.ExitCode, 0);
  EXPECT_EQ(s.ErrorCount, 0);

  // Delphi's command-line compilers have no such file: refused before they start.
  TCompilerSet delphi;
  // Without MSBuild both platforms have to use the command-line compilers, which is the route
  // under test.
  delphi.Detect(MakeDelphi(false, {"dcc32.exe", "dcc64.exe"}), "", "off");
  ASSERT_EQ(delphi.DelphiCount(), 1);
  for (const char* platform : {"Win32", "Win64"}) {
    DeleteFileAt(FRecord);
    FLines.clear();
    TBuildSummary refused;
    TStringList folders;
    // The two steps are called one by one here to show that the project itself passes the check
    // and that it is BuildJob that refuses it. The folder list is also needed for the number in
    // the message.
    ASSERT_TRUE(CheckJobProject(refused, JobFolderAt(FJobDir), Request("P.dpr", platform), folders, FLines));
    BuildJob(refused, delphi, JobFolderAt(FJobDir), Request("P.dpr", platform), folders, FLines);
    const std::string line = Format(
        "error: The project has more source folders than a command line can hold (%zu).", folders.size());
    EXPECT_EQ(FLines, TStringList{line}) << platform;
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.ErrorCount, 1);
    // The compiler is named although it never ran, because it had been chosen before its command
    // line proved too long.
    EXPECT_EQ(refused.Compiler, "delphi");
    EXPECT_TRUE(ReadRecord(FRecord).empty()) << platform;
    // The log holds the same line and ends it with CR LF on every platform.
    EXPECT_EQ(ReadFileBytes(Log()), line + "\r\n");
  }
}

TEST(CommandLineFit, TheLimitCountsUtf16UnitsAndTheTerminatingNull) {
  // "exe a" is 5 units and its null one more; a quoted blank adds two quotes.
  EXPECT_TRUE(FitsOnCommandLine("exe", {"a"}, 6));
  EXPECT_FALSE(FitsOnCommandLine("exe", {"a"}, 5));
  // The blank forces quotes, so exe "a b" is 3 + 1 + 5 = 9 units, and the terminating null makes
  // 10.
  EXPECT_TRUE(FitsOnCommandLine("exe", {"a b"}, 10));
  EXPECT_FALSE(FitsOnCommandLine("exe", {"a b"}, 9));
  // Characters outside the BMP take two units, as CreateProcess counts them.
  EXPECT_TRUE(FitsOnCommandLine("exe", {"\xF0\x9F\x98\x80"}, 7));
  // The four UTF-8 bytes are two UTF-16 units: 3 + 1 + 2 and the null make 7. Counted as one
  // character, the line would wrongly fit into 6.
  EXPECT_FALSE(FitsOnCommandLine("exe", {"\xF0\x9F\x98\x80"}, 6));
}

TEST(CommandLineFit, OptionsThatAResponseLineCannotCarryStayOnTheLine) {
  TempDir dir;
  const std::string rsp = dir.File("o.rsp");
  // A line break inside an option would split it in two, since the file holds one option per line.
  // A carriage return, blank, comma or tab at the end is turned down as well.
  for (const std::string bad : {"-Fu/a\n-Fu/b", "-Fu/a\r", "-Fu/a ", "-Fu/a,", "-Fu/a\t"}) {
    TStringList args = {"-B", bad, "P.dpr"};
    EXPECT_FALSE(MoveOptionsToResponseFile(args, rsp)) << bad;
    // A refusal changes nothing: the arguments stay as they were and no file is left behind, so
    // the caller can still use the list.
    EXPECT_EQ(args, (TStringList{"-B", bad, "P.dpr"}));
    EXPECT_FALSE(FileExists(rsp));
  }
  // A blank in the middle is no obstacle and needs no quotes, because the end of the line ends the
  // option.
  TStringList args = {"-B", "-Fu/a b/c\xC3\xA9", "P.dpr"};
  ASSERT_TRUE(MoveOptionsToResponseFile(args, rsp));
  // The last argument, the project file, is never moved; every option before it gives way to the
  // single @ entry.
  EXPECT_EQ(args, (TStringList{"@" + rsp, "P.dpr"}));
  // The file is written in the machine's code page, not in UTF-8, hence the conversion of the
  // expected text.
  EXPECT_EQ(ReadFileBytes(rsp), Utf8ToAnsi("-B\n-Fu/a b/c\xC3\xA9\n"));
}

TEST_F(BuildDriverTest, MsBuildBuildsTheDprojBesideTheNamedProgram) {
  // Both MSBuild and dcc32 are present, so the recorded arguments show which route wins once a
  // .dproj of the same name lies beside the program.
  FCompilers.Detect(MakeDelphi(true, {"dcc32.exe"}), "", "off");
  WriteSrc("app/Project1.dpr", "program Project1; begin end.");
  WriteSrc("app/Project1.dproj", "<Project></Project>");

  for (bool allowEvents : {false, true}) {
    DeleteFileAt(FRecord);
    TBuildRequest r = Request("app/Project1.dpr", "Win32", "release");
    r.AllowBuildEvents = allowEvents;
    TBuildSummary s = Build(r);
    // The first argument is the .dproj although the request names the .dpr, and the configuration
    // is passed on as written, in small letters. The whole list is compared, so the order of the
    // switches counts too.
    TStringList expected = {SrcFile("app/Project1.dproj"), "/t:Build", "/p:Config=release", "/p:Platform=Win32",
                            "/p:DCC_ExeOutput=" + Out(), "/p:DCC_BplOutput=" + Out(), "/p:DCC_DcpOutput=" + Out(),
                            "/p:DCC_DcuOutput=" + Dcu(), "/p:DCC_HppOutput=" + Dcu(), "/p:DCC_ObjOutput=" + Dcu(),
                            "/p:DCC_BpiOutput=" + Dcu()};
    // Properties given on the command line override those in the project file, so the empty values
    // switch its build events off unless the request allows them.
    if (!allowEvents) expected.insert(expected.end(), {"/p:PreBuildEvent=", "/p:PreLinkEvent=", "/p:PostBuildEvent="});
    // /noautoresponse keeps MSBuild from picking up switches from response files it finds by
    // itself, and /nodeReuse:false keeps its worker processes from staying on after the build.
    expected.insert(expected.end(), {"/nologo", "/noautoresponse", "/nodeReuse:false", "/v:minimal", "/clp:NoSummary"});
    auto runs = ReadRecord(FRecord);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Args, expected) << allowEvents;
    EXPECT_TRUE(SamePath(IncludeTrailingDelim(runs[0].Cwd), SrcFile("app") + D)) << runs[0].Cwd;
    // Where builds get a minimal environment, the installation's extra variables stay behind too.
    EXPECT_EQ(Contains(runs[0].Env, "RELAY_TEST_MARK=from-rsvars"), !PlatformMinimalEnvironment());
    EXPECT_EQ(s.Compiler, "delphi");
    EXPECT_EQ(s.ExitCode, 0);
  }
}

TEST_F(BuildDriverTest, APackageDprojWithoutMsBuildCompilesTheDpk) {
  // With no MSBuild to read the .dproj, the route falls back to the package source of the same
  // name.
  FCompilers.Detect(MakeDelphi(false, {"dcc32.exe"}), "", "off");
  WriteSrc("Pkg.dproj", "<Project></Project>");
  WriteSrc("Pkg.dpk", "package Pkg; end.");
  TBuildSummary s = Build(Request("Pkg.dproj", "Win32"));
  auto runs = ReadRecord(FRecord);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Args.back(), SrcFile("Pkg.dpk"));
  // No .pas, .inc, .pp, .dpr or .res file: the folder lists are empty.
  std::string lib = FDelphiRoot + "lib" + D + "win32" + D + "release";
  // The folder list joins to an empty string, so the library path keeps its closing semicolon and
  // -I below is passed with nothing after it.
  EXPECT_TRUE(Contains(runs[0].Args, "-U" + lib + ";"));
  EXPECT_TRUE(Contains(runs[0].Args, "-R" + lib + ";"));
  EXPECT_TRUE(Contains(runs[0].Args, "-I"));
  EXPECT_EQ(s.Compiler, "delphi");
}

TEST_F(BuildDriverTest, RoutesThatDoNotApplyEndInTheNoCompilerMessage) {
  FCompilers.Detect(MakeDelphi(false, {"dcc32.exe", "dcc64.exe"}), "", "off");
  WriteSrc("Alone.dproj", "<Project></Project>");
  WriteSrc("Other.dpr", "program Other; begin end.");
  const std::string installed = "Delphi 12 (RAD Studio 12 Athens, BDS 23.0): Win32, Win64;   " + FDelphiRoot +
                                "; Note: RAD Studio 12 Athens: MSBuild.exe not found through rsvars.bat; only .dpr "
                                "projects for Win32/Win64 can be built.";
  // Each row fails for its own reason: Alone.dproj has no .dpr or .dpk to fall back on, nothing
  // detected here builds Linux64, and "win32" does not match, as platform names are compared with
  // their case.
  struct {
    std::string ProjectFile;
    std::string Platform;
  } cases[] = {{"Alone.dproj", "Win32"}, {"Other.dpr", "Linux64"}, {"Other.dpr", "win32"}};
  for (const auto& c : cases) {
    // Build adds to FLines, so the lines of the row before would spoil the comparison.
    FLines.clear();
    DeleteFileAt(FRecord);
    TBuildSummary s = Build(Request(c.ProjectFile, c.Platform));
    // The installation's folder leaves the machine with the profile hidden (Windows keeps
    // its temporary folders in the profile).
    std::string line = "error: " + HideLocalPaths("No compiler on this machine builds " + c.Platform +
                                                      " for this project. Installed: " + installed,
                                                  "");
    EXPECT_EQ(FLines, TStringList{line}) << c.ProjectFile;
    EXPECT_EQ(ReadTextLines(Log()), TStringList{line});
    EXPECT_EQ(s.ExitCode, 1);
    EXPECT_EQ(s.ErrorCount, 1);
    // The field stays empty, unlike in a refusal that comes after a compiler was chosen.
    EXPECT_EQ(s.Compiler, "");
    EXPECT_TRUE(ReadRecord(FRecord).empty());
  }
}

TEST_F(BuildDriverTest, Linux64WithADelphiWithoutMsBuildGoesToFreePascal) {
  // The installation does have a Linux compiler, but without MSBuild it is not used for Linux64,
  // so Free Pascal has to take over.
  FCompilers.Detect(MakeDelphi(false, {"dcclinux64.exe"}), "", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  if (FCompilers.Fpc()->Platform != "Linux64") GTEST_SKIP() << "the fake Free Pascal targets Linux64 on POSIX only";
  WriteSrc("P.dpr", "program P; begin end.");
  TBuildSummary s = Build(Request("P.dpr", "Linux64"));
  EXPECT_EQ(s.Compiler, "fpc");
  auto runs = ReadRecord(FRecord);
  ASSERT_EQ(runs.size(), 1u);
  // -Mdelphi is the first switch Free Pascal gets, so it also shows which kind of command line was
  // built.
  EXPECT_EQ(runs[0].Args.front(), "-Mdelphi");
}

TEST_F(BuildDriverTest, ProjectFilesOutsideTheZipAreRefusedWithTheNameAsWritten) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  WriteSrc("P.dpr", "program P; begin end.");
  // Lies one level above src, so "../x.dpr" names a file that exists; it is refused for its place,
  // not for being absent.
  FRoot.Write("job/build/x.dpr", "program X; begin end.");
  // The names climb out of src, are absolute, hold an environment variable or an MSBuild property,
  // or name no file at all, as the empty name and "." do. All get the same answer.
  for (std::string name : {"..\\x.dpr", "../x.dpr", "C:\\x.dpr", "/x.dpr", "%TEMP%\\x.dpr", "$(BDS)\\x.dpr",
                           "missing.dpr", "", "."}) {
    FLines.clear();
    TBuildSummary s = Build(Request(name, FCompilers.Fpc()->Platform));
    // The message repeats the name exactly as requested, not a resolved path that would show
    // folders of this machine.
    std::string line = "error: Project file \"" + name + "\" is not in the zip.";
    EXPECT_EQ(FLines, TStringList{line}) << name;
    EXPECT_EQ(ReadTextLines(Log()), TStringList{line}) << name;
    EXPECT_EQ(s.ExitCode, 1);
    EXPECT_EQ(s.ErrorCount, 1);
    EXPECT_EQ(s.Compiler, "");
  }
  // One check after the loop is enough: the record is not deleted in between, so a start in any
  // row would still show.
  EXPECT_TRUE(ReadRecord(FRecord).empty());
}

TEST_F(BuildDriverTest, TheProjectScanRefusesBeforeAnyCompilerRuns) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // The include points above src; the scan judges the name in the directive, as no such file is
  // written.
  WriteSrc("P.dpr", "program P; {$I ..\\secret.inc} begin end.");
  TBuildSummary s = Build(Request("P.dpr", FCompilers.Fpc()->Platform));
  ASSERT_EQ(FLines.size(), 1u);
  // Only the start of the message is compared, so its wording after the file name may change.
  EXPECT_TRUE(StartsWith(FLines[0], "error: {$I} in P.dpr refers to \"..\\secret.inc\"")) << FLines[0];
  EXPECT_EQ(s.ExitCode, 1);
  EXPECT_EQ(s.Compiler, "");
  EXPECT_TRUE(ReadRecord(FRecord).empty());
}

TEST_F(BuildDriverTest, TheMainFileIsScannedWhateverItsExtension) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // A .txt file is not among the kinds that make a source folder, so it is scanned only because
  // the request names it as the project.
  WriteSrc("P.txt", "program P; {$I ..\\secret.inc} begin end.");
  TBuildSummary s = Build(Request("P.txt", FCompilers.Fpc()->Platform));
  ASSERT_EQ(FLines.size(), 1u);
  EXPECT_TRUE(StartsWith(FLines[0], "error: {$I} in P.txt refers to \"..\\secret.inc\"")) << FLines[0];
  EXPECT_EQ(s.ExitCode, 1);
  EXPECT_EQ(s.Compiler, "");
  EXPECT_TRUE(ReadRecord(FRecord).empty());
}

// A fullwidth quotation mark becomes '"' in a Western code page, which would let a project
// file name add arguments. Where the code page holds every character (UTF-8 on POSIX) the
// name is passed as it is.
TEST_F(BuildDriverTest, ArgumentsMustPassThroughTheCodePageUnchanged) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // The bytes EF BC 82 are the fullwidth quotation mark U+FF02. If both became plain quotes, the
  // name would break up on the command line and @opts.txt would stand there as an argument of its
  // own.
  const std::string name = "P\xef\xbc\x82 @opts.txt \xef\xbc\x82.dpr";
  WriteSrc(name, "program P; begin end.");
  TBuildSummary s = Build(Request(name, FCompilers.Fpc()->Platform));
  // The outcome depends on the machine: where the name survives the conversion the build must run,
  // otherwise the refusal below is expected.
  if (ConvertsToAnsiExactly(name)) {
    EXPECT_FALSE(ReadRecord(FRecord).empty());
    return;
  }
  ASSERT_EQ(FLines.size(), 1u);
  EXPECT_TRUE(StartsWith(FLines[0], "error: The compiler argument \"")) << FLines[0];
  EXPECT_TRUE(EndsWith(FLines[0], "\" has characters that this machine's code page cannot pass on unchanged.")) << FLines[0];
  EXPECT_EQ(s.ExitCode, 1);
  EXPECT_EQ(s.Compiler, "");
  EXPECT_TRUE(ReadRecord(FRecord).empty());
}

TEST_F(BuildDriverTest, AConfigurationFileNamedAfterTheProjectIsRefused) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // Refusal needs the same folder and the same base name, with case ignored: app/p.CFG counts for
  // app/P.dpr, but a P.cfg one level up or down does not.
  struct {
    std::string ProjectFile;
    std::string CfgFile;  // beside the project or elsewhere in the tree
    bool Refused;
  } cases[] = {
      {"app/P.dpr", "app/P.cfg", true},
      {"app/P.dpr", "app/p.CFG", true},
      {"P.dpr", "P.cfg", true},
      {"app/P.dpr", "app/Other.cfg", false},
      {"app/P.dpr", "app/sub/P.cfg", false},
      {"app/P.dpr", "P.cfg", false},
  };
  for (const auto& c : cases) {
    // Each row needs an empty tree, or the P.cfg of an earlier row would still lie beside the
    // project and refuse the rows that should build.
    TempDir fresh;
    // Moves the job away from FRoot, so the files below are written through fresh and not through
    // WriteSrc.
    FJobDir = fresh.File("job");
    FLines.clear();
    DeleteFileAt(FRecord);
    fresh.Write("job/build/src/" + c.ProjectFile, "program P; begin end.");
    fresh.Write("job/build/src/" + c.CfgFile, "-Fe/tmp/elsewhere\n");
    TBuildSummary s = Build(Request(c.ProjectFile, FCompilers.Fpc()->Platform));
    if (c.Refused) {
      // The file is named as it is spelled on disk, such as "p.CFG", not as the project's name
      // would suggest.
      std::string line = "error: " + ExtractFileName(c.CfgFile) +
                         " is a compiler configuration file, which jobs may not carry.";
      EXPECT_EQ(FLines, TStringList{line}) << c.CfgFile;
      EXPECT_EQ(ReadTextLines(Log()), TStringList{line}) << c.CfgFile;
      EXPECT_EQ(s.ExitCode, 1);
      EXPECT_EQ(s.Compiler, "");
      EXPECT_TRUE(ReadRecord(FRecord).empty()) << c.CfgFile;
    } else {
      EXPECT_TRUE(FLines.empty()) << c.CfgFile;
      EXPECT_EQ(ReadRecord(FRecord).size(), 1u) << c.CfgFile;
    }
  }
}

TEST_F(BuildDriverTest, RequestFieldsThatCouldAddMsBuildSwitchesAreRefusedBeforeTheScan) {
  FCompilers.Detect(MakeDelphi(true, {"dcc32.exe"}), "", "off");
  WriteSrc("Project1.dproj", "<Project></Project>");
  // The scan would refuse this include: the field check must come first.
  WriteSrc("Project1.dpr", "program Project1; {$I ..\\secret.inc} begin end.");
  // MSBuild takes ";" and "," in /p: as the start of another property and $(...) as a reference,
  // and a quote could end the argument. Letters outside ASCII are refused as well. That literal is
  // split after \xA9 because the b of "bug" would be read as one more hex digit.
  struct {
    std::string Platform;
    std::string Config;
    std::string Line;
  } cases[] = {
      {"Win32", "Debug;BDS=x", "The build configuration \"Debug;BDS=x\" has characters that are not allowed."},
      {"Win32", "Debug,BDS=x", "The build configuration \"Debug,BDS=x\" has characters that are not allowed."},
      {"Win32", "Rel$(BDS)", "The build configuration \"Rel$(BDS)\" has characters that are not allowed."},
      {"Win32", "Debug\" /t:Clean", "The build configuration \"Debug\" /t:Clean\" has characters that are not allowed."},
      {"Win32", "D\xC3\xA9" "bug", "The build configuration \"D\xC3\xA9" "bug\" has characters that are not allowed."},
      {"Win32;BDS=x", "Debug", "The platform \"Win32;BDS=x\" has characters that are not allowed."},
      {"Win32/x", "Debug", "The platform \"Win32/x\" has characters that are not allowed."},
      {"Win32%x%", "Debug", "The platform \"Win32%x%\" has characters that are not allowed."},
  };
  for (const auto& c : cases) {
    FLines.clear();
    TBuildSummary s = Build(Request("Project1.dproj", c.Platform, c.Config));
    EXPECT_EQ(FLines, TStringList{"error: " + c.Line}) << c.Config << " " << c.Platform;
    EXPECT_EQ(ReadTextLines(Log()), TStringList{"error: " + c.Line});
    EXPECT_EQ(s.ExitCode, 1);
    EXPECT_EQ(s.ErrorCount, 1);
  }
  EXPECT_TRUE(ReadRecord(FRecord).empty());

  // Letters, digits, blanks, "_", "-" and "." pass through to MSBuild as they are.
  WriteSrc("Project1.dpr", "program Project1; begin end.");
  FLines.clear();
  Build(Request("Project1.dproj", "Win32", "My Release_2-b.1"));
  auto runs = ReadRecord(FRecord);
  // No row above started a compiler, so the single run is this one, and the blank in the
  // configuration name did not split the argument.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(Contains(runs[0].Args, "/p:Config=My Release_2-b.1"));
}

TEST_F(BuildDriverTest, WindowsBuildsNeverSearchTheProjectFolderForPrograms) {
  // A value of the connector's own is overridden on Windows and left alone elsewhere.
  SetEnv("NoDefaultCurrentDirectoryInExePath", "0");
  FCompilers.Detect(MakeDelphi(false, {"dcc32.exe"}), "", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  WriteSrc("P.dpr", "program P; begin end.");
  struct {
    std::string Platform;
    std::string Compiler;
  } cases[] = {{"Win32", "delphi"}, {FCompilers.Fpc()->Platform, "fpc"}};
  for (const auto& c : cases) {
    DeleteFileAt(FRecord);
    TBuildSummary s = Build(Request("P.dpr", c.Platform));
    EXPECT_EQ(s.Compiler, c.Compiler);
    auto runs = ReadRecord(FRecord);
    ASSERT_EQ(runs.size(), 1u) << c.Compiler;
    TStringList settings;
    // Names are compared in small letters because Windows ignores their case. Collecting every
    // match also catches the inherited "0" if it were kept beside the new value.
    for (const std::string& e : runs[0].Env) {
      if (StartsWith(AsciiLower(e), "nodefaultcurrentdirectoryinexepath=")) settings.push_back(e);
    }
    if (WindowsFlavour())
      EXPECT_EQ(settings, TStringList{"NoDefaultCurrentDirectoryInExePath=1"}) << c.Compiler;
    else  // the connector's setting is not one a build keeps
      EXPECT_EQ(settings, TStringList{}) << c.Compiler;
    // Only where builds keep the whole environment does the connector's own reach them.
    EXPECT_EQ(Contains(runs[0].Env, "RELAY_TEST_INHERITED=from-the-connector"), !PlatformMinimalEnvironment())
        << c.Compiler;
  }
}

TEST(BuildEnvironment, PosixKeepsOnlyWhatACompilerNeedsAndWindowsAddsTheSearchSwitch) {
  TStringList storage;
  // Besides the variables to keep, the list has near misses: PATHX, path in small letters, LC
  // without its underscore, and HOME without a value. The entry starting with "=C:" is the kind
  // Windows uses for the current folder of a drive.
  const TStringList base = {"A=1", "nodefaultcurrentdirectoryinexepath=0", "=C:=C:\\x", "PATH=/usr/bin",
                            "HOME=/home/u", "USER=u", "LOGNAME=u", "LANG=C.UTF-8", "LC_ALL=C", "LC_TIME=C",
                            "TZ=UTC", "TMPDIR=/tmp", "BRIMTALLOW_RELAY_TOKEN=brt_m_x", "PATHX=1", "path=2",
                            "LC=3", "HOME"};
  const std::string temp = "/job/tmp";
  // The returned list may live in storage, so it is checked before a second call uses storage
  // again.
  const TStringList* env = BuildEnvironment(&base, temp, storage);
  if (PlatformMinimalEnvironment()) {
    EXPECT_EQ(*env, (TStringList{"PATH=/usr/bin", "HOME=/home/u", "USER=u", "LOGNAME=u", "LANG=C.UTF-8",
                                 "LC_ALL=C", "LC_TIME=C", "TZ=UTC", "TMPDIR=/job/tmp"}));
    // The inherited environment is cut down the same way.
    const TStringList* inherited = BuildEnvironment(nullptr, temp, storage);
    ASSERT_NE(inherited, nullptr);
    // The real environment differs between machines, so the rule is checked for each line instead
    // of comparing with a fixed list.
    EXPECT_TRUE(std::all_of(inherited->begin(), inherited->end(), [](const std::string& line) {
      return IsKeptBuildVariable(line) || line == "TMPDIR=/job/tmp";
    }));
  } else {
    TStringList expected = base;
    // Entry 1 is the inherited setting in small letters. It goes and the new one is added at the
    // end; all other entries, the odd ones included, keep their order.
    expected.erase(expected.begin() + 1);
    expected.push_back("NoDefaultCurrentDirectoryInExePath=1");
    EXPECT_EQ(*env, expected);
    EXPECT_NE(BuildEnvironment(nullptr, temp, storage), nullptr);
  }
  EXPECT_EQ(PlatformMinimalEnvironment(), !EndsText(".exe", RELAY_FAKE_COMPILER));
}

TEST_F(BuildDriverTest, CompilerLinesArrivePathFreeAndCounted) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // The {fake ...} comments steer the fake: it prints the given lines, with $DIR standing for the
  // project's folder, and ends with the given exit code.
  WriteSrc("app/P.dpr",
           "program P; begin end.\n"
           "{fake print $DIRP.dpr(3,5) Error: Identifier not found \"x\"}\n"
           "{fake print $DIRP.dpr(4,1) Warning: Variable \"y\" does not seem to be initialized}\n"
           "{fake print $DIRP.dpr(3,5) Error: Identifier not found \"x\"}\n"
           "{fake exit 1}\n");
  TBuildSummary s = Build(Request("app/P.dpr", FCompilers.Fpc()->Platform));
  std::string rel = "app" + D;
  // The error printed twice arrives once and is counted once, and the path starts at src instead
  // of at the root of the machine.
  EXPECT_EQ(FLines, (TStringList{rel + "P.dpr(3,5) Error: Identifier not found \"x\"",
                                 rel + "P.dpr(4,1) Warning: Variable \"y\" does not seem to be initialized"}));
  EXPECT_EQ(s.ExitCode, 1);
  EXPECT_EQ(s.ErrorCount, 1);
  EXPECT_EQ(s.WarningCount, 1);
  EXPECT_FALSE(ContainsText(ReadFileBytes(Log()), FJobDir));
}

TEST_F(BuildDriverTest, ABuildOverItsTimeLimitIsStoppedAndSaysSo) {
  FCompilers.Detect("", "off", MakeFpc());
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  WriteSrc("P.dpr", "program P; begin end. {fake sleep 60000}");
  TBuildRequest r = Request("P.dpr", FCompilers.Fpc()->Platform);
  // Far below the minute the fake sleeps, so the build can only end by being stopped.
  r.TimeoutMs = 500;
  TBuildSummary s = Build(r);
  EXPECT_TRUE(s.TimedOut);
  EXPECT_EQ(s.ExitCode, -1);
  // The fake printed no error, so the one counted is the message about the stop itself.
  EXPECT_EQ(s.ErrorCount, 1);
  ASSERT_FALSE(FLines.empty());
  EXPECT_TRUE(StartsWith(FLines.back(), "error: The build was stopped after ")) << FLines.back();
}

TEST_F(BuildDriverTest, ACompilerThatCannotStartRaisesWithTheCompilerNamed) {
  std::string fpc = MakeFpc();
  FCompilers.Detect("", "off", fpc);
  ASSERT_NE(FCompilers.Fpc(), nullptr);
  // Deleted only after detection, so the compiler set still offers a compiler whose file is gone.
  DeleteFileAt(fpc);
  WriteSrc("P.dpr", "program P; begin end.");
  // Build is not used because an exception would lose its summary, and the point is that the
  // compiler's name and version are filled in before the start fails.
  TBuildSummary s;
  const TBuildRequest request = Request("P.dpr", FCompilers.Fpc()->Platform);
  TStringList folders;
  ASSERT_TRUE(CheckJobProject(s, JobFolderAt(FJobDir), request, folders, FLines));
  EXPECT_THROW(BuildJob(s, FCompilers, JobFolderAt(FJobDir), request, folders, FLines), std::exception);
  EXPECT_EQ(s.Compiler, "fpc");
  EXPECT_EQ(s.CompilerVersion, "3.2.2");
}

}  // namespace
}  // namespace relay
