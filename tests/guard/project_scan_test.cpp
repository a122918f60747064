// Project files and whole project trees judged before a build.
#include <gtest/gtest.h>

#include "guard/project_scan.h"
#include "guard/scan_file.h"
#include "guard/xml_text.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// Checks the scan that judges a job's project before it is built, from the XML text helpers up to
// whole trees on disk. The helpers below rebuild the expected refusals, so a test compares the
// exact message and not just the verdict. Tables of small project files go through
// ScanProjectFile, and trees of sources, resource scripts and includes go through ScanProject. In
// both, the build event switch and the source switch decide which rules apply, and a passing scan
// must leave the message empty. The last tests compare a scan given earlier judgements with one
// that reads the disk.
const char kHint[] = "Switch on \"Allow build events\" for this relay to allow it.";

// The label says where the reference stands, such as "App.dproj DCCReference" or "{$I} in a.pas".
// The reference is quoted as the scan judged it, so a list item appears trimmed and with its
// platform filled in.
std::string Outside(const std::string& label, const std::string& reference) {
  return label + " refers to \"" + reference + "\", which is outside the project. A job may only use the files in its zip.";
}
// Used for includes such as {$I %HOME%}, where the compiler would put the value of a variable into
// the program.
std::string Environment(const std::string& label) {
  return label + " reads a value from this machine's environment, which jobs may not do.";
}
std::string PropertyFunction(const std::string& file) {
  return file + " uses an MSBuild property function, which can read files or the environment. " + kHint;
}
// Unlike most refusals that the build event switch lifts, this one has its own ending and not the
// shared hint.
std::string BuildEvent(const std::string& file) {
  return file +
         " has a pre-build, pre-link or post-build event. Build events are off; they run only when both the relay "
         "and this connector allow them.";
}
std::string TargetTask(const std::string& file) {
  return file + " defines an MSBuild target, task or Exec command. " + kHint;
}
// The name is expected in the letter case of the project file, so <appdata> is reported as
// appdata.
std::string Steers(const std::string& file, const std::string& name) {
  return file + " sets " + name + ", which steers what MSBuild imports or runs. " + kHint;
}
std::string Registry(const std::string& file) {
  return file + " reads the registry through an MSBuild property, which jobs may not do. " + kHint;
}
// The value is quoted after its character references are decoded, but with percent escapes left as
// written. It is empty when the import has no Project attribute.
std::string Import(const std::string& file, const std::string& value) {
  return file + " imports \"" + value +
         "\". Only Delphi's own MSBuild files may be imported unless \"Allow build events\" is on for this relay.";
}

// Wraps a fragment in the declaration and root element of a project file. Rows that test
// attributes of the root, such as InitialTargets, write the whole file themselves.
std::string Project(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n" +
         body + "\r\n</Project>\r\n";
}

TEST(XmlText, StripComments) {
  EXPECT_EQ(StripXmlComments("a<!-- x -->b<!--y-->c"), "abc");
  // Comments do not nest: the first closing mark ends the comment, whatever openers stand inside
  // it, and the second mark remains as text.
  EXPECT_EQ(StripXmlComments("a<!-- <!-- -->b-->"), "ab-->");
  // A comment that is never closed takes the rest of the text with it, so the <X> inside is not
  // seen as an element.
  EXPECT_EQ(StripXmlComments("a<!-- never closed <X>"), "a");
  // The shortest closed comment: the two dashes of the opener and the two of the closer are
  // separate characters.
  EXPECT_EQ(StripXmlComments("<!---->"), "");
  EXPECT_EQ(StripXmlComments("plain"), "plain");
  // A removal that joins a new opener: it is removed in turn.
  EXPECT_EQ(StripXmlComments("a<!<!--x-->--b-->c"), "ac");
  // Removing <!--x--> leaves a<!--b-->c, which holds a new comment. A single pass would return
  // that text with the comment still in it.
  EXPECT_EQ(StripXmlComments("a<<!--x-->!--b-->c"), "ac");
  EXPECT_EQ(StripXmlComments("a<!-<!--x-->-b-->c"), "ac");
  // Here the joined opener has no closing mark, so the rule for unclosed comments applies after
  // the first removal: a<!--b becomes a.
  EXPECT_EQ(StripXmlComments("a<!<!--x-->--b"), "a");
  // The closing mark may not share its dashes with the opener. The text <!--> therefore leaves the
  // comment open, and <X> is still part of it.
  EXPECT_EQ(StripXmlComments("<!--><X>-->y"), "y");
}

// Names match in any letter case and values come back undecoded, with either kind of quote. A
// missing attribute, an empty one and one whose quote never closes all give an empty string, so a
// caller cannot tell them apart by the value.
TEST(XmlText, AttributeValues) {
  struct {
    const char* Tag;
    const char* Name;
    const char* Value;
  } rows[] = {
      {"<Import Project=\"$(BDS)\\x.targets\"/>", "Project", "$(BDS)\\x.targets"},
      {"<Import project=\"A\"/>", "PROJECT", "A"},
      {"<Import Project=\"Mixed Case\" Condition=\"x\">", "Condition", "x"},
      {"<Import Condition=\"\" Project=\"\"/>", "Project", ""},
      {"<Import/>", "Project", ""},
      {"<Import Project=\"unclosed/>", "Project", ""},
      {"<X Include='single.pas'/>", "Include", "single.pas"},
      {"<X Include = \"spaced.pas\"/>", "Include", "spaced.pas"},
      {"<X Include=\"a &quot;b\"/>", "Include", "a &quot;b"},
      // A name inside another attribute's value is not the attribute.
      {"<Import Condition='Project=\"$(BDS)\\x\"' Project=\"evil.targets\"/>", "Project", "evil.targets"},
      {"<Import xProject=\"$(BDS)\\x\" Project=\"evil.targets\"/>", "Project", "evil.targets"},
      {"<X Include=\"a\" Include=\"b\"/>", "Include", "a"},
  };
  for (const auto& row : rows) EXPECT_EQ(AttributeValue(row.Tag, row.Name), row.Value) << row.Tag;
  // Letter case is ignored in the search, but the spelling in the tag is returned, and the first
  // match wins. Refusals use this to quote a name as the file has it.
  EXPECT_EQ(AttributeNameAsWritten("<Project sdk=\"x\" Sdk=\"y\">", "SDK"), "sdk");
  // Sdk= is part of the value of a here, so no attribute of that name is found.
  EXPECT_EQ(AttributeNameAsWritten("<Project a=\"Sdk=\">", "Sdk"), "");
}

// Decoding runs once over the text: &amp;#46; becomes &#46; and not a dot. References that are
// unknown, malformed or stand for character zero stay as they are, and characters beyond ASCII
// come out as UTF-8, so &#233; gives the two bytes C3 A9.
TEST(XmlText, DecodesCharacterReferences) {
  struct {
    const char* Text;
    const char* Decoded;
  } rows[] = {
      {"&#46;&#46;\\x", "..\\x"},
      {"&#x2E;&#X2e;", ".&#X2e;"},  // only a lower-case x marks hexadecimal
      {"&#x2e;&#x2E;", ".."},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&amp;#46;", "&#46;"},
      {"&unknown; &#; &#xZZ; & ;", "&unknown; &#; &#xZZ; & ;"},
      {"$&#40;[System.IO.File]", "$([System.IO.File]"},
      {"&#233;", "\xC3\xA9"},
      {"&#0;", "&#0;"},
  };
  for (const auto& row : rows) EXPECT_EQ(DecodeXmlReferences(row.Text), row.Decoded) << row.Text;
}

TEST(XmlText, TagBoundsAndNames) {
  // The > in the quoted condition does not end the tag. A search for the first > would stop there
  // and miss the Include attribute after it.
  std::string text = "<DCCReference Condition=\"1>0\" Include=\"a\"/><X>";
  // The result is the index of the closing > itself, which is one past the slash of the
  // self-closing tag.
  EXPECT_EQ(XmlTagEnd(text, 0), text.find("/>") + 1);
  EXPECT_EQ(XmlElementName(text, 0), "DCCReference");
  // Closing tags and declarations give no name, so a walk over every < in the text can skip them
  // by testing for an empty string.
  EXPECT_EQ(XmlElementName("</X>", 0), "");
  EXPECT_EQ(XmlElementName("<?xml?>", 0), "");
  EXPECT_EQ(XmlElementName("<Cfg_1.Win32>", 0), "Cfg_1.Win32");
  std::string broken = "<X a=\"open <Y>";
  // With a quote left open the tag reaches to the last character. The result is still a valid
  // index into the text, and the <Y> inside the value does not begin a tag.
  EXPECT_EQ(XmlTagEnd(broken, 0), broken.size() - 1);
}

// An event counts when something other than blanks is left once the CDATA marks are taken away.
// Each event is looked at: an empty one does not hide a full one after it, and neither does one
// without its closing tag.
TEST(HasBuildEvent, OnlyEventsWithContent) {
  struct {
    const char* Text;
    bool Has;
  } rows[] = {
      {"<PostBuildEvent>copy a b</PostBuildEvent>", true},
      {"<PreBuildEvent><![CDATA[call x.cmd]]></PreBuildEvent>", true},
      {"<PreLinkEvent>\r\n  x\r\n</PreLinkEvent>", true},
      {"<PostBuildEvent></PostBuildEvent>", false},
      {"<PostBuildEvent><![CDATA[]]></PostBuildEvent>", false},
      {"<PostBuildEvent>  <![CDATA[ \r\n ]]>  </PostBuildEvent>", false},
      {"<PostBuildEvent/>", false},
      {"<PostBuildEvent>no end", false},
      {"<PostBuildEvent></PostBuildEvent><PostBuildEvent>x</PostBuildEvent>", true},
      {"<PostBuildEventX>x</PostBuildEventX>", false},
      {"<PreBuildEvent>open<PostBuildEvent>x</PostBuildEvent>", true},
      // Attributes and other letter cases are not recognised here; the build driver blanks
      // every event on the MSBuild command line anyway.
      {"<postbuildevent>x</postbuildevent>", false},
      {"<PostBuildEvent Condition=\"1\">x</PostBuildEvent>", false},
  };
  for (const auto& row : rows) EXPECT_EQ(HasBuildEvent(row.Text), row.Has) << row.Text;
}

// The list holds the seven names and one of them again in lower case, since letter case is
// ignored. The whole name must match. OutputDir and BRCC_OutputDir are not in this group, and the
// project rules further down judge their folders.
TEST(IsOutputProperty, TheSevenOutputs) {
  for (const char* name : {"DCC_ExeOutput", "DCC_BplOutput", "DCC_DcpOutput", "DCC_DcuOutput", "DCC_HppOutput",
                           "DCC_ObjOutput", "DCC_BpiOutput", "dcc_exeoutput"})
    EXPECT_TRUE(IsOutputProperty(name)) << name;
  for (const char* name : {"OutputDir", "DCC_ExeOutputX", "BRCC_OutputDir", "DCC_UnitSearchPath", ""})
    EXPECT_FALSE(IsOutputProperty(name)) << name;
}

// Checks single project files. The path list test calls its check directly, and the others write a
// file below Root and scan it.
class ProjectFiles : public testing::Test {
protected:
  TempDir Root;
  std::string Folder = Root.File("src");
  // Refusals begin with the file's name, so this must equal the name of the file that the tests
  // write.
  std::string Label = "App.dproj";

  // The project folder is also the base folder here, so a relative item starts at the project
  // folder and any climb from it is refused. Platform and Config are fixed, which is why expected
  // messages contain Win32 and Release.
  bool Check(const std::string& property, const std::string& value, std::string& message) {
    return CheckPathList({.ProjectFolder = Folder,
                          .BaseFolder = Folder,
                          .PropertyName = property,
                          .Value = value,
                          .Platform = "Win32",
                          .Config = "Release",
                          .FileLabel = Label},
                         message);
  }
};

// The value is split at semicolons, and blanks and empty items are dropped. $(Platform) and
// $(Config) are filled in before an item is judged: ..\$(PLATFORM)_$(config) becomes
// ..\Win32_Release and is refused under that name. Two other properties are accepted: the list's
// own name, which stands for the inherited value, and $(BDS) at the start of an item, provided
// that no climb or further unknown property follows it.
TEST_F(ProjectFiles, PathListItems) {
  struct {
    const char* Description;
    const char* Property;
    const char* Value;
    std::string Message;
  } rows[] = {
      {"folders inside", "DCC_UnitSearchPath", "lib;src\\units;.", ""},
      {"inherited value", "DCC_UnitSearchPath", "lib;$(DCC_UnitSearchPath)", ""},
      {"inherited value in other case", "DCC_UnitSearchPath", "$(dcc_unitsearchpath)", ""},
      {"inherited value of another property", "DCC_IncludePath", "$(DCC_UnitSearchPath)",
       Outside("App.dproj DCC_IncludePath", "$(DCC_UnitSearchPath)")},
      {"Delphi's folder", "DCC_UnitSearchPath", "$(BDS)\\lib;$(BDS)\\lib\\$(Platform)", ""},
      {"a longer name is another property", "DCC_UnitSearchPath", "$(BDSLIB)\\$(Platform)",
       Outside("App.dproj DCC_UnitSearchPath", "$(BDSLIB)\\Win32")},
      {"a property after Delphi's folder", "DCC_UnitSearchPath", "$(BDS)\\$(Up)\\x",
       Outside("App.dproj DCC_UnitSearchPath", "$(BDS)\\$(Up)\\x")},
      {"Delphi's folder climbing", "DCC_UnitSearchPath", "$(BDS)\\..\\x", Outside("App.dproj DCC_UnitSearchPath", "$(BDS)\\..\\x")},
      {"platform and config filled", "DCC_UnitSearchPath", "lib\\$(Platform)\\$(Config)", ""},
      {"filled in any case", "DCC_UnitSearchPath", "..\\$(PLATFORM)_$(config)",
       Outside("App.dproj DCC_UnitSearchPath", "..\\Win32_Release")},
      {"other property", "DCC_UnitSearchPath", "$(DUnitX)\\Source", Outside("App.dproj DCC_UnitSearchPath", "$(DUnitX)\\Source")},
      {"environment variable", "DCC_UnitSearchPath", "%APPDATA%\\x", Outside("App.dproj DCC_UnitSearchPath", "%APPDATA%\\x")},
      {"blanks and empty items", "DCC_UnitSearchPath", " ;  ; lib ;", ""},
      {"first refusal in the list", "DCC_UnitSearchPath", "..\\a;..\\b", Outside("App.dproj DCC_UnitSearchPath", "..\\a")},
      {"trimmed item quoted", "DCC_UnitSearchPath", "lib; ..\\x\t", Outside("App.dproj DCC_UnitSearchPath", "..\\x")},
  };
  for (const auto& row : rows) {
    // Set again for each row, so a passing row shows that the check clears old text and a refused
    // row shows that it replaces it.
    std::string message = "stale";
    // An empty expected message means that the row passes, so one column gives both the verdict
    // and the text.
    EXPECT_EQ(Check(row.Property, row.Value, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// One project file with the switches it is scanned under. Both project file tables share it, so
// the fields must keep their order: the rows fill them by position.
struct TProjectCase {
  const char* Description;
  std::string Body;
  bool AllowBuildEvents;
  bool ScanSources;
  std::string Message;  // empty: passes

  TProjectScanOptions Options() const {
    return {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = AllowBuildEvents, .ScanSources = ScanSources};
  }
};

// The order of the checks is part of what is tested. Property functions, then registry reads, then
// build events are looked for in the whole file; after that the elements are judged in document
// order. A file with a target followed by a build event is therefore refused for the event. With
// build events allowed, those checks and the ones for targets, imports and steering properties are
// lifted. References and paths are judged only with the source switch on, whatever the other
// switch says.
TEST_F(ProjectFiles, ScanProjectFileRules) {
  // Holds what must not be refused by mistake: imports from Delphi's own places, empty events,
  // names that merely begin with Target or UsingTask, and a plain $(MainSource) as an item.
  // DCC_ExeOutput climbs out on purpose, because the seven output properties are exempt from the
  // path rule.
  const std::string goodProject = Project(
      "<Import Project=\"$(BDS)\\Bin\\CodeGear.Delphi.Targets\" Condition=\"Exists('$(BDS)\\Bin\\CodeGear.Delphi.Targets')\"/>\r\n"
      "<Import Project=\"$(APPDATA)\\Embarcadero\\$(BDSAPPDATABASEDIR)\\$(PRODUCTVERSION)\\UserTools.proj\"/>\r\n"
      "<Import Project=\"$(MSBuildProjectName).deployproj\"/>\r\n"
      "<PropertyGroup><MainSource>App.dpr</MainSource>"
      "<DCC_UnitSearchPath>lib;$(DCC_UnitSearchPath);$(BDS)\\lib\\$(Platform)</DCC_UnitSearchPath>"
      "<PreBuildEvent></PreBuildEvent><PostBuildEvent><![CDATA[]]></PostBuildEvent>"
      "<TargetedPlatforms>1</TargetedPlatforms><ExecutionLevel>x</ExecutionLevel><UsingTaskX>y</UsingTaskX>"
      "<DCC_ExeOutput>..\\..\\bin</DCC_ExeOutput></PropertyGroup>\r\n"
      "<ItemGroup><DelphiCompile Include=\"$(MainSource)\"><MainSource>MainSource</MainSource></DelphiCompile>"
      "<DCCReference Include=\"units\\U1.pas\"/><BuildConfiguration Include=\"Release\"/></ItemGroup>");
  // The command also names an outside path, yet the row with events allowed passes: the text of an
  // event is not judged as a path.
  const std::string postBuild = Project("<PropertyGroup><PostBuildEvent>copy a ..\\b</PostBuildEvent></PropertyGroup>");
  // Scanned under three pairs of switches, to show that only the source switch decides whether an
  // item's path is judged.
  const std::string outsideRef = Project("<ItemGroup><DCCReference Include=\"..\\shared\\U.pas\"/></ItemGroup>");
  TProjectCase rows[] = {
      {"a clean project, strict switches", goodProject, false, true, ""},
      {"non-empty post-build event", postBuild, false, true, BuildEvent(Label)},
      {"post-build event without source scan", postBuild, false, false, BuildEvent(Label)},
      {"post-build event allowed", postBuild, true, true, ""},
      {"event inside a comment", Project("<!-- <PostBuildEvent>x</PostBuildEvent> -->"), false, true, ""},
      {"property function", Project("<P><X>$([System.IO.File]::ReadAllText('a'))</X></P>"), false, false,
       PropertyFunction(Label)},
      {"property function written with references", Project("<X>$&#40;&#91;MSBuild]::Add(1,2))</X>"), false, false,
       PropertyFunction(Label)},
      {"property function in a comment", Project("<!-- $([x]) -->"), false, true, ""},
      {"property function allowed", Project("<X>$([System.IO.File]::ReadAllText('a'))</X>"), true, true, ""},
      {"function before event", Project("<PostBuildEvent>x</PostBuildEvent><X>$([a])</X>"), false, true, PropertyFunction(Label)},
      {"event before target", Project("<Target Name=\"A\"/><PostBuildEvent>x</PostBuildEvent>"), false, true, BuildEvent(Label)},
      {"target", Project("<Target Name=\"Evil\"><Message Text=\"x\"/></Target>"), false, false, TargetTask(Label)},
      {"exec in lower case", Project("<exec Command=\"x\"/>"), false, false, TargetTask(Label)},
      {"using task", Project("<UsingTask TaskName=\"X\" AssemblyFile=\"x.dll\"/>"), false, false, TargetTask(Label)},
      {"target allowed", Project("<Target Name=\"Evil\"><Exec Command=\"x\"/></Target>"), true, true, ""},
      {"names merely beginning with Target", Project("<TargetedPlatforms>3</TargetedPlatforms><TargetName>x</TargetName>"),
       false, true, ""},
      {"import from the project folder", Project("<Import Project=\"my.targets\"/>"), false, false, Import(Label, "my.targets")},
      {"import climbing out of BDS", Project("<Import Project=\"$(BDS)\\..\\x.targets\"/>"), false, false,
       Import(Label, "$(BDS)\\..\\x.targets")},
      {"import with a slash after BDS", Project("<Import Project=\"$(BDS)/x.targets\"/>"), false, false,
       Import(Label, "$(BDS)/x.targets")},
      {"import without the attribute", Project("<Import Condition=\"true\"/>"), false, false, Import(Label, "")},
      {"import in other letter case", Project("<IMPORT Project=\"$(bds)\\x.targets\"/>"), false, false, ""},
      {"import dots as references", Project("<Import Project=\"$(BDS)\\&#46;&#46;\\x\"/>"), false, false,
       Import(Label, "$(BDS)\\..\\x")},
      {"import hidden behind a condition", Project("<Import Condition='Project=\"$(BDS)\\x\"' Project=\"evil.targets\"/>"),
       false, false, Import(Label, "evil.targets")},
      {"any import when allowed", Project("<Import Project=\"..\\..\\x.targets\"/>"), true, false, ""},
      {"import not an item when allowed", Project("<Import Project=\"..\\x\" Include=\"..\\y\"/>"), true, true, ""},
      {"reference to a parent folder", outsideRef, false, true, Outside("App.dproj DCCReference", "..\\shared\\U.pas")},
      {"reference not judged without source scan", outsideRef, false, false, ""},
      {"reference judged with events allowed", outsideRef, true, true, Outside("App.dproj DCCReference", "..\\shared\\U.pas")},
      {"element name as written", Project("<dccreference Include=\"C:\\x.dcp\"/>"), false, true,
       Outside("App.dproj dccreference", "C:\\x.dcp")},
      {"resource items", Project("<RcCompile Include=\"..\\a.rc\"/>"), false, true, Outside("App.dproj RcCompile", "..\\a.rc")},
      {"resource compile item", Project("<ResourceCompile Include=\"%TEMP%\\a.rc\"/>"), false, true,
       Outside("App.dproj ResourceCompile", "%TEMP%\\a.rc")},
      {"rc item", Project("<RcItem Include=\"/etc/passwd\"/>"), false, true, Outside("App.dproj RcItem", "/etc/passwd")},
      {"empty include", Project("<DCCReference Include=\"\"/>"), false, true, ""},
      {"main source climbing", Project("<DelphiCompile Include=\"$(MainSource)\\..\\..\\x.dpr\"/>"), false, true,
       Outside("App.dproj DelphiCompile", "$(MainSource)\\..\\..\\x.dpr")},
      {"other property in an include", Project("<DCCReference Include=\"$(Lib)\\u.pas\"/>"), false, true,
       Outside("App.dproj DCCReference", "$(Lib)\\u.pas")},
      {"single-quoted include", Project("<DCCReference Include='..\\u.pas'/>"), false, true,
       Outside("App.dproj DCCReference", "..\\u.pas")},
      {"include after a condition holding >", Project("<DCCReference Condition=\"1>0\" Include=\"..\\u.pas\"/>"), false, true,
       Outside("App.dproj DCCReference", "..\\u.pas")},
      {"include list split like MSBuild", Project("<DCCReference Include=\"ok.pas;..\\evil.pas\"/>"), false, true,
       Outside("App.dproj DCCReference", "..\\evil.pas")},
      {"main source property outside", Project("<PropertyGroup><MainSource>..\\x.dpr</MainSource></PropertyGroup>"), false, true,
       Outside("App.dproj MainSource", "..\\x.dpr")},
      {"search path with platform", Project("<DCC_UnitSearchPath>..\\$(Platform)</DCC_UnitSearchPath>"), false, true,
       Outside("App.dproj DCC_UnitSearchPath", "..\\Win32")},
      {"search path with another property", Project("<DCC_IncludePath>$(Foo)\\inc</DCC_IncludePath>"), false, true,
       Outside("App.dproj DCC_IncludePath", "$(Foo)\\inc")},
      {"search path with an environment variable", Project("<DCC_UnitSearchPath>%HOME%</DCC_UnitSearchPath>"), false, true,
       Outside("App.dproj DCC_UnitSearchPath", "%HOME%")},
      {"exe output outside passes", Project("<DCC_ExeOutput>C:\\out</DCC_ExeOutput><DCC_DcuOutput>..\\dcu</DCC_DcuOutput>"),
       false, true, ""},
      {"output dir outside", Project("<OutputDir>..\\bin</OutputDir>"), false, true, Outside("App.dproj OutputDir", "..\\bin")},
      {"other output property", Project("<BRCC_OutputDir>C:\\x</BRCC_OutputDir>"), false, true,
       Outside("App.dproj BRCC_OutputDir", "C:\\x")},
      {"path suffixes", Project("<A_ResourcePath>..</A_ResourcePath>"), false, true, Outside("App.dproj A_ResourcePath", "..")},
      {"obj path", Project("<DCC_ObjPath>/x</DCC_ObjPath>"), false, true, Outside("App.dproj DCC_ObjPath", "/x")},
      {"library path in other case", Project("<Delphi.librarypath>../x</Delphi.librarypath>"), false, true,
       Outside("App.dproj Delphi.librarypath", "../x")},
      {"a path in CDATA", Project("<DCC_UnitSearchPath><![CDATA[lib;..\\x]]></DCC_UnitSearchPath>"), false, true,
       Outside("App.dproj DCC_UnitSearchPath", "..\\x")},
      {"text around CDATA", Project("<DCC_UnitSearchPath>lib;<![CDATA[..]]>\\x</DCC_UnitSearchPath>"), false, true,
       Outside("App.dproj DCC_UnitSearchPath", "..\\x")},
      {"dots as references", Project("<DCC_UnitSearchPath>&#46;&#x2e;\\x</DCC_UnitSearchPath>"), false, true,
       Outside("App.dproj DCC_UnitSearchPath", "..\\x")},
      {"self-closing path property", Project("<DCC_UnitSearchPath/>"), false, true, ""},
      {"path element with children is judged by its text", Project("<DCC_UnitSearchPath>..<X/></DCC_UnitSearchPath>"),
       false, true, Outside("App.dproj DCC_UnitSearchPath", "..")},
      {"path element with another closing tag", Project("<DCC_UnitSearchPath>..</Other>"), false, true, ""},
      {"closing tag in other case", Project("<DCC_UnitSearchPath>..</dcc_unitsearchpath>"), false, true,
       Outside("App.dproj DCC_UnitSearchPath", "..")},
      {"paths not judged without source scan", Project("<DCC_UnitSearchPath>..</DCC_UnitSearchPath>"), false, false, ""},
      {"path in a comment", Project("<!--<DCC_UnitSearchPath>..</DCC_UnitSearchPath>-->"), false, true, ""},
      {"document order decides", Project("<DCCReference Include=\"..\\a.pas\"/><Import Project=\"x\"/>"), false, true,
       Outside("App.dproj DCCReference", "..\\a.pas")},
      {"redefines BDS", Project("<PropertyGroup><BDS>.</BDS></PropertyGroup>"), false, false, Steers(Label, "BDS")},
      {"empties BDS", Project("<BDS/>"), false, false, Steers(Label, "BDS")},
      {"redefines APPDATA in lower case", Project("<appdata>.</appdata>"), false, false, Steers(Label, "appdata")},
      {"app data base folder", Project("<BDSAppDataBaseDir>..</BDSAppDataBaseDir>"), false, false,
       Steers(Label, "BDSAppDataBaseDir")},
      {"global option file", Project("<GlobalOptionFile>x</GlobalOptionFile>"), false, false, Steers(Label, "GlobalOptionFile")},
      {"dx command", Project("<DxCmd>x</DxCmd>"), false, false, Steers(Label, "DxCmd")},
      {"custom tool", Project("<CustomToolCommand>x</CustomToolCommand>"), false, false, Steers(Label, "CustomToolCommand")},
      {"GetIt packages", Project("<GetItPackages>x</GetItPackages>"), false, false, Steers(Label, "GetItPackages")},
      {"names that merely begin like them", Project("<BDSLIB>x</BDSLIB><DxCmdX>y</DxCmdX>"), false, false, ""},
      {"steering allowed with build events", Project("<BDS>.</BDS><Project InitialTargets=\"X\">"), true, false, ""},
      {"product version", Project("<ProductVersion>23.0</ProductVersion>"), false, false, ""},
      {"product version with blanks", Project("<ProductVersion> 12.0.1 </ProductVersion>"), false, false, ""},
      {"product version that is not a number", Project("<ProductVersion>23.0\\..\\..</ProductVersion>"), false, false,
       Steers(Label, "ProductVersion")},
      {"product version from a property", Project("<ProductVersion>$(X)</ProductVersion>"), false, false,
       Steers(Label, "ProductVersion")},
      {"empty product version", Project("<ProductVersion/>"), false, false, Steers(Label, "ProductVersion")},
      {"initial targets", "<Project InitialTargets=\"Evil\" xmlns=\"x\"></Project>", false, false, Steers(Label, "InitialTargets")},
      {"treat as local property", "<Project TreatAsLocalProperty=\"BDS\"></Project>", false, false,
       Steers(Label, "TreatAsLocalProperty")},
      {"sdk in other case", "<project sdk=\"Microsoft.NET.Sdk\"></project>", false, false, Steers(Label, "sdk")},
      {"steering before items in document order", Project("<BDS>.</BDS><DCCReference Include=\"..\\a.pas\"/>"), false, true,
       Steers(Label, "BDS")},
      {"items before steering in document order", Project("<DCCReference Include=\"..\\a.pas\"/><BDS>.</BDS>"), false, true,
       Outside("App.dproj DCCReference", "..\\a.pas")},
      {"registry property", Project("<X>$(Registry:HKEY_CURRENT_USER\\Software\\X@Y)</X>"), false, false, Registry(Label)},
      {"registry property in other case", Project("<X>$(REGISTRY:HKLM\\X)</X>"), false, false, Registry(Label)},
      {"registry written with references", Project("<X>$(&#82;egistry:HKLM\\X)</X>"), false, false, Registry(Label)},
      {"registry after property function", Project("<X>$(Registry:H)</X><Y>$([a])</Y>"), false, false, PropertyFunction(Label)},
      {"registry before build event", Project("<PostBuildEvent>x</PostBuildEvent><X>$(Registry:H)</X>"), false, false,
       Registry(Label)},
      {"registry allowed with build events", Project("<X>$(Registry:H)</X>"), true, false, ""},
      {"document order, import first", Project("<Import Project=\"x\"/><DCCReference Include=\"..\\a.pas\"/>"), false, true,
       Import(Label, "x")},
  };
  for (const TProjectCase& row : rows) {
    // Each row overwrites the same file, so the name in the messages stays App.dproj, and rows do
    // not see each other's content.
    std::string file = Root.Write("src/App.dproj", row.Body);
    std::string message = "stale";
    EXPECT_EQ(ScanProjectFile(Folder, file, row.Options(), message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// A path in a project file is resolved from the folder of that file, while the limit it may not
// cross is the project folder.
TEST_F(ProjectFiles, RelativePathsStartAtTheProjectFilesFolder) {
  // From src/sub the path ..\lib is src/lib, which is still inside.
  std::string file = Root.Write("src/sub/App.dproj", Project("<DCC_UnitSearchPath>..\\lib</DCC_UnitSearchPath>"));
  std::string message;
  EXPECT_TRUE(ScanProjectFile(
      Folder, file, {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = true},
      message));
  // One more climb from src/sub reaches a lib folder beside src, which is outside. The message
  // keeps the path as written and does not show the resolved folder.
  file = Root.Write("src/sub/App.dproj", Project("<DCC_UnitSearchPath>..\\..\\lib</DCC_UnitSearchPath>"));
  EXPECT_FALSE(ScanProjectFile(
      Folder, file, {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = true},
      message));
  EXPECT_EQ(message, Outside("App.dproj DCC_UnitSearchPath", "..\\..\\lib"));
}

// The event is found only if the file is decoded first: in the raw bytes a zero stands between
// every two letters of the tag.
TEST_F(ProjectFiles, Utf16ProjectFileIsRead) {
  std::string text = Project("<PostBuildEvent>x</PostBuildEvent>");
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string bytes = "\xFF\xFE";
  // Adding a zero byte after each character gives valid UTF-16 only for ASCII text, which this
  // project is. The braces build a string of two characters; a plain literal would end at the
  // zero.
  for (char c : text) bytes += std::string{c, '\0'};
  std::string file = Root.Write("src/App.dproj", bytes);
  std::string message;
  EXPECT_FALSE(ScanProjectFile(
      Folder, file, {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = false},
      message));
  EXPECT_EQ(message, BuildEvent(Label));
}

// Checks whole trees below src. Nothing creates that folder in advance; it comes into being with
// the first file that a test writes into it.
class ProjectTrees : public testing::Test {
protected:
  TempDir Root;
  std::string Folder = Root.File("src");
  // Overwrites Message on each call, so a test must check the text of one scan before it starts
  // the next.
  bool Scan(bool allowEvents, bool scanSources) {
    return ScanProject(
        Folder, {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = allowEvents, .ScanSources = scanSources},
        Message);
  }
  // The first scan of a test has to clear or replace this text.
  std::string Message = "stale";
};

TEST_F(ProjectTrees, SourceSwitchDecidesWhetherSourcesAreRead) {
  Root.Write("src/Unit1.pas", "{$I ..\\x.inc}");
  // The include leads out of the project, but with the source switch off the unit is not read, so
  // the scan passes.
  EXPECT_TRUE(Scan(false, false));
  EXPECT_EQ(Message, "");
  // Allowing build events does not relax the rules for sources.
  EXPECT_FALSE(Scan(true, true));
  EXPECT_EQ(Message, Outside("{$I} in Unit1.pas", "..\\x.inc"));
}

// A compiled unit is refused by its extension, as its content is not source that could be judged.
// Like the rules for sources, this one applies only when sources are scanned.
TEST_F(ProjectTrees, CompiledUnitsOnlyWhenSourcesAreScanned) {
  Root.Write("src/lib/u.ppu", "PPU");
  EXPECT_TRUE(Scan(false, false));
  EXPECT_FALSE(Scan(true, true));
  EXPECT_EQ(Message, "u.ppu is a compiled unit; a job must send its sources.");
}

TEST_F(ProjectTrees, ProjectFilesAreReadWhateverTheSourceSwitch) {
  Root.Write("src/Unit1.pas", "{$I ..\\x.inc}");
  Root.Write("src/App.dproj", Project("<PostBuildEvent>copy</PostBuildEvent>"));
  EXPECT_FALSE(Scan(false, false));
  EXPECT_EQ(Message, BuildEvent("App.dproj"));
  // With events allowed the project file passes, and the outside include in Unit1.pas goes
  // unjudged because sources are not scanned.
  EXPECT_TRUE(Scan(true, false));
}

// The last extension alone decides how a file is read, in any letter case. Files such as a.res,
// a.pas.txt and a.dproj.local hold text that would be refused elsewhere, and pass because their
// extension puts them in no group. They are read only if another file includes or links them.
TEST_F(ProjectTrees, EveryKindByItsExtension) {
  struct {
    const char* Name;
    const char* Bytes;
    std::string Message;
  } rows[] = {
      {"a.pas", "{$I ..\\x}", Outside("{$I} in a.pas", "..\\x")},
      {"a.DPR", "{$I ..\\x}", Outside("{$I} in a.DPR", "..\\x")},
      {"a.dpk", "{$R ..\\x}", Outside("{$R} in a.dpk", "..\\x")},
      {"a.Inc", "{$L ..\\x}", Outside("{$L} in a.Inc", "..\\x")},
      {"a.lpr", "{$I %HOME%}", Environment("{$I} in a.lpr")},
      {"a.pp", "{$I ..\\x}", Outside("{$I} in a.pp", "..\\x")},
      {"a.RC", "#include \"..\\x.h\"", Outside("Resource script a.RC", "..\\x.h")},
      {"a.dproj", "<PostBuildEvent>x</PostBuildEvent>", BuildEvent("a.dproj")},
      {"a.deployproj", "<Target Name=\"X\"/>", TargetTask("a.deployproj")},
      {"a.DeployProj", "<Import Project=\"..\\x.targets\"/>", Import("a.DeployProj", "..\\x.targets")},
      {"a.ppu", "PPU", "a.ppu is a compiled unit; a job must send its sources."},
      {"a.PPU", "PPU", "a.PPU is a compiled unit; a job must send its sources."},
      {"a.res", "{$I ..\\x}", ""},
      {"noextension", "{$I ..\\x}", ""},
      {"a.pas.txt", "{$I ..\\x}", ""},
      {"a.dproj.local", "<PostBuildEvent>x</PostBuildEvent>", ""},
  };
  for (const auto& row : rows) {
    // A new tree for each row, so that the file of an earlier row cannot be the one refused.
    TempDir tree;
    tree.Write(std::string("src/") + row.Name, row.Bytes);
    std::string message;
    EXPECT_EQ(ScanProject(tree.File("src"),
                          {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = true},
                          message),
              row.Message.empty())
        << row.Name;
    EXPECT_EQ(message, row.Message) << row.Name;
  }
}

// A file of this form comes with ordinary projects, so refusing it would block them. The difficult
// parts are an import whose condition comes before its Project attribute and also holds a $(BDS)
// path, and the command elements, which are empty here.
TEST_F(ProjectTrees, DeploymentProjectLikeDelphiWritesItPasses) {
  Root.Write("src/App.deployproj",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
             "  <Import Condition=\"Exists('$(BDS)\\bin\\CodeGear.Deployment.targets')\" "
             "Project=\"$(BDS)\\bin\\CodeGear.Deployment.targets\"/>\r\n"
             "  <ProjectExtensions><ProjectFileVersion>12</ProjectFileVersion></ProjectExtensions>\r\n"
             "  <PropertyGroup><DeviceId Condition=\"'$(Platform)'=='Android'\"></DeviceId></PropertyGroup>\r\n"
             "  <ItemGroup Condition=\"'$(Platform)'=='Win32'\">\r\n"
             "    <DeployFile Include=\"Win32\\Debug\\App.exe\" Condition=\"'$(Config)'=='Debug'\">\r\n"
             "      <RemoteDir>App\\</RemoteDir><RemoteName>App.exe</RemoteName><DeployClass>ProjectOutput</DeployClass>"
             "<Operation>0</Operation><LocalCommand/><RemoteCommand/><Overwrite>True</Overwrite><Required>True</Required>\r\n"
             "    </DeployFile>\r\n  </ItemGroup>\r\n</Project>\r\n");
  // Strictest for this file: build events off and sources scanned.
  EXPECT_TRUE(Scan(false, true));
  EXPECT_EQ(Message, "");
}

TEST_F(ProjectTrees, IncludedFilesAreScannedWhateverTheirExtension) {
  struct {
    const char* Description;
    // The first file of each row includes the next one, which would not be read for its own
    // extension in most rows.
    std::vector<std::pair<const char*, const char*>> Files;
    std::string Message;
  } rows[] = {
      {"text file with an environment read", {{"a.pas", "{$I data.txt}"}, {"data.txt", "{$I %HOME%}"}},
       Environment("{$I} in data.txt")},
      {"quoted name in a subfolder", {{"a.pas", "{$I 'sub/d.txt'}"}, {"sub/d.txt", "{$I ..\\..\\x}"}},
       Outside("{$I} in d.txt", "..\\..\\x")},
      {"relative to the included file", {{"a.pas", "{$I sub\\d.txt}"}, {"sub/d.txt", "{$I ..\\ok.txt}"}, {"ok.txt", ""}}, ""},
      {"name without extension: .inc", {{"a.pas", "{$I defs}"}, {"defs.inc", "{$L ..\\x.o}"}}, Outside("{$L} in defs.inc", "..\\x.o")},
      {"the name itself comes first", {{"a.pas", "{$I defs}"}, {"defs", "{$L ..\\y.o}"}, {"defs.inc", ""}},
       Outside("{$L} in defs", "..\\y.o")},
      {".pp before .pas", {{"a.pas", "{$I d}"}, {"d.pp", "{$I %PATH%}"}, {"d.pas", ""}}, Environment("{$I} in d.pp")},
      {"include of an include", {{"a.pas", "{$I b.txt}"}, {"b.txt", "{$I c.dat}"}, {"c.dat", "{$R /x.res}"}},
       Outside("{$R} in c.dat", "/x.res")},
      {"cycles end", {{"a.pas", "{$I b.txt}{$I a.pas}"}, {"b.txt", "{$I b.txt}{$I a.pas}"}}, ""},
      {"missing include", {{"a.pas", "{$I gone.txt}"}}, ""},
      {"paren form", {{"a.pas", "(*$INCLUDE data.cfg2*)"}, {"data.cfg2", "{$I %USER%}"}}, Environment("{$I} in data.cfg2")},
      {"resource include", {{"app.rc", "#include \"res.h\""}, {"res.h", "#include <..\\x.h>"}},
       Outside("Resource script res.h", "..\\x.h")},
      {"resource include in angle brackets", {{"app.rc", "#include <sub/res.txt>"}, {"sub/res.txt", "X RCDATA \"%TEMP%\\y\""}},
       Outside("Resource script res.txt", "%TEMP%\\y")},
  };
  for (const auto& row : rows) {
    TempDir tree;
    for (const auto& [name, bytes] : row.Files) tree.Write(std::string("src/") + name, bytes);
    std::string message;
    EXPECT_EQ(ScanProject(tree.File("src"),
                          {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = true},
                          message),
              row.Message.empty())
        << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// Both units are refused, so the message shows which one came first.
TEST_F(ProjectTrees, FirstRefusalInListingOrderWins) {
  Root.Write("src/a.pas", "{$I ..\\a}");
  Root.Write("src/b.pas", "{$I ..\\b}");
  // The order is taken from the disk and not assumed to be alphabetical, since a file system may
  // list names in another order.
  std::vector<TDirEntry> order = ListDirectory(Folder);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_FALSE(Scan(false, true));
  // Each unit includes a path named after its first letter: if a.pas is listed first, the message
  // must quote ..\a.
  EXPECT_EQ(Message, Outside("{$I} in " + order[0].Name, "..\\" + order[0].Name.substr(0, 1)));
}

// Large projects are scanned on several threads; the answer must still be the one a scan in
// listing order gives, and what one thread learns for the linker must count for the whole.
TEST_F(ProjectTrees, ManyFilesGiveTheAnswerOfAScanInListingOrder) {
  // Gives u000.pas to u299.pas, all including one shared file that the threads meet again and
  // again.
  for (int i = 0; i < 300; ++i) Root.Write(Format("src/u%03d.pas", i), "{$I common.inc}\nunit x;\n");
  Root.Write("src/common.inc", "{$DEFINE X}");
  std::string link;
  TStringList order;
  CollectFiles(Folder, order, link);
  // The 300 units and common.inc. The positions below count on this size.
  ASSERT_EQ(order.size(), 301u);
  // Positions in listing order, from last to first. Files made bad in an earlier round stay bad,
  // so in each round several are refused and the one nearest the start must win, whichever thread
  // finishes first.
  std::vector<size_t> refused = {order.size() - 1, 210, 97, 96};
  for (size_t at : refused) {
    // The shared include may be at one of these positions. Rewriting it would make every unit that
    // includes it lead to a refusal, so it is left alone.
    if (EndsWith(order[at], "common.inc")) continue;
    Root.Write("src/" + ExtractFileName(order[at]), "{$I ..\\outside.inc}");
    EXPECT_FALSE(Scan(false, true));
    EXPECT_EQ(Message, Outside("{$I} in " + ExtractFileName(order[at]), "..\\outside.inc"));
  }
  // Puts harmless units back over all the refused ones, so that the second half starts from a tree
  // that passes.
  for (int i = 0; i < 300; ++i) Root.Write(Format("src/u%03d.pas", i), "unit x;\n");
  // Tells the linker to read data.bin. This is learned by the thread that scans the unit, and the
  // verdict on the file needs it.
  Root.Write("src/u250.pas", "{$L data.bin}");
  // Linker script text, not an object file. Its extension alone would not get the file scanned, so
  // the refusal shows that the link directive was followed.
  Root.Write("src/data.bin", "INPUT(/etc/passwd)");
  EXPECT_FALSE(Scan(false, true));
  EXPECT_EQ(Message,
            "data.bin is not an object file or library, yet the linker may read it, and would read it as a script. A "
            "job may only give the linker object files and libraries.");
}

// One thread at a time may hold a buffer for a large source; the scan must still reach every
// file, whichever thread meets which large file, and a refusal inside one still counts.
TEST_F(ProjectTrees, ManyLargeSourcesAreScannedOneBufferAtATime) {
  // Just above the size from which a source counts as large. The parentheses matter: with braces,
  // the two values would be taken as two characters.
  const std::string large(TScanBuffer::kLargeScanBuffer + 4096, ' ');
  // Spreads 40 files over d0, d1 and d2. Even numbers are large and blank; odd numbers are short
  // and name the file before them, so big01.inc in d1 names big00.inc. Threads thus meet large and
  // small files mixed.
  for (int i = 0; i < 40; ++i)
    Root.Write(Format("src/d%d/big%02d.inc", i % 3, i), i % 2 == 0 ? large : Format("{$I big%02d.inc}", i - 1));
  EXPECT_TRUE(Scan(false, true)) << Message;
  // 38 leaves 2 when divided by 3, so this replaces the blank file of the same name in d2. The
  // directive stands after all the blanks, and is found only if the large file is read to its end.
  // From src/d2 two climbs lead out of src.
  Root.Write("src/d2/big38.inc", large + "{$I ..\\..\\outside.inc}");
  EXPECT_FALSE(Scan(false, true));
  EXPECT_EQ(Message, Outside("{$I} in big38.inc", "..\\..\\outside.inc"));
}

// The names refused are fpc.cfg and those that begin with dcc and end in .cfg, in any letter case
// and at any depth. A compiler may read such a file by itself and take options from it, like the
// unit path written here. App.cfg and names with something added before or after are left alone.
TEST_F(ProjectTrees, CompilerConfigurationFilesAreRefusedWhateverTheSwitches) {
  struct {
    const char* Name;
    bool Refused;
  } rows[] = {
      {"fpc.cfg", true}, {"FPC.CFG", true},       {"dcc32.cfg", true},    {"DCC64.cfg", true},
      {"dccosx.cfg", true}, {"dcc.cfg", true},    {"App.cfg", false},     {"fpc.cfg.bak", false},
      {"myfpc.cfg", false}, {"dcc32.cfgx", false}, {"xdcc32.cfg", false},
  };
  for (const auto& row : rows) {
    TempDir tree;
    tree.Write(std::string("src/sub/") + row.Name, "-Fu/anywhere\n");
    // Gives the tree a second reason for refusal, which depends on the switch. A refused name must
    // be reported ahead of the build event, and a harmless name must leave the verdict to the
    // event.
    tree.Write("src/App.dproj", Project("<PostBuildEvent>x</PostBuildEvent>"));
    for (bool allowEvents : {false, true}) {
      std::string message;
      bool passed = ScanProject(
          tree.File("src"),
          {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = allowEvents, .ScanSources = false}, message);
      if (row.Refused)
        EXPECT_EQ(message, std::string(row.Name) + " is a compiler configuration file, which jobs may not carry.");
      else
        EXPECT_EQ(passed, allowEvents) << row.Name;
    }
  }
}

// The names in the whole tree are checked before any content is judged. The configuration file
// lies two folders down and a.pas holds a refusable include, yet the message is about the
// configuration file.
TEST_F(ProjectTrees, ConfigurationFileIsRefusedBeforeAnyFileIsJudged) {
  Root.Write("src/a.pas", "{$I ..\\x.inc}");
  Root.Write("src/zz/deeper/fpc.cfg", "");
  EXPECT_FALSE(Scan(false, true));
  EXPECT_EQ(Message, "fpc.cfg is a compiler configuration file, which jobs may not carry.");
}

TEST_F(ProjectTrees, EmptyOrMissingFolderPasses) {
  // Nothing has been written, so src does not exist yet. A missing folder is treated like one
  // without files and is no error.
  EXPECT_TRUE(Scan(false, true));
  ForceDirectories(Folder);
  EXPECT_TRUE(Scan(false, true));
  EXPECT_EQ(Message, "");
}

// MSBuild's reader joins CDATA with the text around it, decodes references, allows blanks
// after "$(", unescapes "%XX" and expands wildcards: each spelling is judged as MSBuild reads it.
TEST_F(ProjectFiles, ReadAsMsBuildReadsIt) {
  // Refused even with both switches on, as the row that uses it shows: an entity may stand for any
  // text, so no other rule could be relied on for such a file.
  const std::string doctype = Label + " declares a document type, whose entities the scan cannot judge. A job may not use one.";
  // Each row spells a known case in a way that a plain text search would miss. For the search path
  // with CDATA, the pieces ".", ".\" and ".." join to ..\.. and are refused. Escaped dots and
  // wildcards in an import are refused even after $(BDS), and the message keeps them as written.
  // Manifest and icon properties are judged as paths too, with Delphi's own folder accepted.
  const TProjectCase rows[] = {
      {"property function split by CDATA", Project("<X>$(<![CDATA[[System.IO.File]::ReadAllText(a)]]>)</X>"), false,
       false, PropertyFunction(Label)},
      {"blanks before the bracket", Project("<X>$( [System.IO.File]::ReadAllText(a))</X>"), false, false,
       PropertyFunction(Label)},
      {"line break before the bracket", Project("<X>$(\r\n\t[MSBuild]::Add(1,2))</X>"), false, false,
       PropertyFunction(Label)},
      {"blanks before Registry", Project("<X>$(  Registry:HKLM\\X)</X>"), false, false, Registry(Label)},
      {"entity declared in a document type", "<!DOCTYPE p [<!ENTITY e \"x\">]>" + Project("<X>&e;</X>"), true, true,
       doctype},
      {"escaped dots in an import", Project("<Import Project=\"$(BDS)\\%2E%2E\\x.targets\"/>"), false, false,
       Import(Label, "$(BDS)\\%2E%2E\\x.targets")},
      {"wildcard in an import", Project("<Import Project=\"$(BDS)\\*.targets\"/>"), false, false,
       Import(Label, "$(BDS)\\*.targets")},
      {"Delphi's own import", Project("<Import Project=\"$(BDS)\\Bin\\CodeGear.Delphi.Targets\"/>"), false, true, ""},
      {"search path in CDATA with text around", Project("<DCC_UnitSearchPath>.<![CDATA[.\\]]>..</DCC_UnitSearchPath>"),
       false, true, Outside("App.dproj DCC_UnitSearchPath", "..\\..")},
      {"property text around a child", Project("<DCC_IncludePath><a/>..\\<b>x</b></DCC_IncludePath>"), false, true,
       Outside("App.dproj DCC_IncludePath", "..\\x")},
      {"manifest outside", Project("<Manifest_File>..\\..\\app.manifest</Manifest_File>"), false, true,
       Outside("App.dproj Manifest_File", "..\\..\\app.manifest")},
      {"icon outside", Project("<Icon_MainIcon>C:\\secret.ico</Icon_MainIcon>"), false, true,
       Outside("App.dproj Icon_MainIcon", "C:\\secret.ico")},
      {"Delphi's manifest and an icon inside", Project("<Manifest_File>$(BDS)\\bin\\default_app.manifest</Manifest_File>"
                                                       "<Icon_MainIcon>App_Icon.ico</Icon_MainIcon>"),
       false, true, ""},
  };
  for (const TProjectCase& row : rows) {
    // Overwrites the file of the row before, under the name that the expected messages carry.
    std::string file = Root.Write("src/App.dproj", row.Body);
    std::string message = "stale";
    EXPECT_EQ(ScanProjectFile(Folder, file, row.Options(), message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// A project folder named with "." in its path is the same folder: an include that climbs to a
// file of the project finds it, as it does from the folder's plain name.
TEST(ProjectScan, AFolderNamedThroughADotScansAsItsPlainName) {
  TempDir root;
  root.Write("src/App.dpr", "program App; begin end.");
  // From src/rtl/linux this leads to src/rtl/x86/sig_x86.inc, so it climbs but stays inside the
  // project.
  root.Write("src/rtl/linux/sig.inc", "{$I ../x86/sig_x86.inc}");
  root.Write("src/rtl/x86/sig_x86.inc", "");
  // Three spellings of src: plain, with a dot at the end, and through rtl and back. If the folder
  // were compared as plain text, the climbing include would look as if it led outside for the last
  // two.
  for (const std::string& folder : {root.File("src"), JoinPath(root.File("src"), "."), root.File("src/rtl/..")}) {
    std::string message;
    EXPECT_TRUE(ScanProject(folder, {.Platform = "Linux64", .Config = "Release", .ScanSources = true}, message))
        << folder << ": " << message;
  }
}

// MSBuild imports these by itself from the project's folders, so they are the project's too.
TEST(ProjectScan, FilesMsBuildImportsByItselfNeedBuildEvents) {
  // The Directory.Build names match in any letter case, and files ending in .props or .targets
  // count in subfolders too.
  const char* names[] = {"Directory.Build.props", "directory.build.TARGETS", "Directory.Build.rsp", "App.dproj.user",
                         "sub/Extra.targets", "sub/deep/Common.props"};
  for (const char* name : names) {
    TempDir root;
    root.Write("src/App.dpr", "program App; begin end.");
    // An empty project, with nothing in it to refuse, so the refusal can only come from the file's
    // name.
    root.Write(std::string("src/") + name, "<Project/>");
    std::string message;
    EXPECT_FALSE(ScanProject(
        root.File("src"), {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = false, .ScanSources = false},
        message))
        << name;
    // The message gives the name without its folders: sub/deep/Common.props is reported as
    // Common.props. The separators are converted first because the table writes them as slashes.
    EXPECT_EQ(message, ExtractFileName(ToNativeSeparators(name)) + " is an MSBuild file that MSBuild reads by itself. " + kHint)
        << name;
    // With build events allowed the same tree passes, here with sources scanned as well.
    EXPECT_TRUE(ScanProject(root.File("src"),
                            {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = true, .ScanSources = true},
                            message))
        << name;
  }
}

// A project folder with what an extraction's judges found of its sources, and its scan with
// those judgements and without them, which must agree.
class ProjectScanJudged : public ::testing::Test {
protected:
  // Writes a source and judges bytes as its extraction would have, whole.
  std::string Extract(const std::string& name, const std::string& onDisk, const std::string& extracted) {
    // The two texts may differ on purpose: the disk gets one and the judge the other, so that a
    // test can tell from the message which of them the scan used.
    const std::string file = Root.Write("src/" + name, onDisk);
    TSourceBytesJudge judge(false, Project, file);
    // The source is handed over in a single piece; Finish then records the findings in Judged,
    // where Scan picks them up. Extract must therefore run before Scan.
    judge.Take(extracted.data(), extracted.size());
    judge.Finish(Judged);
    return file;
  }
  // For tests where the disk and the extraction hold the same text.
  std::string Extract(const std::string& name, const std::string& text) { return Extract(name, text, text); }
  void Scan() {
    // The same project and options as the second scan; only the judgements differ, so any
    // difference in the results comes from them.
    WithJudged = ScanProject(Project, {.Platform = "Win32", .Config = "Release", .ScanSources = true, .Judged = &Judged},
                             WithJudgedMessage);
    Alone = ScanProject(Project, {.Platform = "Win32", .Config = "Release", .ScanSources = true}, AloneMessage);
  }

  TempDir Root;
  // Inside this fixture the name means the folder and hides the Project function that builds XML.
  // It must be declared after Root and before Judged, because each is initialised from the one
  // above it.
  const std::string Project = Root.File("src");
  TJudgedFiles Judged{Project};
  bool WithJudged = false, Alone = false;
  std::string WithJudgedMessage, AloneMessage;
};

// A source judged while it was extracted is taken as judged, not read again; what it includes
// is followed as ever, and a file nobody judged is read from disk.
TEST_F(ProjectScanJudged, SourcesJudgedBeforeAreNotReadAgain) {
  // On disk the unit includes ../x.inc, which is outside; the judged text includes inc/a.inc,
  // which is inside. Each version leads to a different refusal.
  Extract("A.pas", "{$I ../x.inc}", "{$I inc/a.inc}");
  // Written directly and not judged, so the scan has to read this one from the disk in both runs.
  Root.Write("src/inc/a.inc", "{$I %HOME%}");
  Scan();
  EXPECT_FALSE(WithJudged);
  // The message names a.inc, which is reached only through the judged text of A.pas.
  EXPECT_EQ(WithJudgedMessage, Environment("{$I} in a.inc"));
  EXPECT_FALSE(Alone);
  // Without judgements the scan reads A.pas from the disk and meets the outside include there.
  EXPECT_EQ(AloneMessage, Outside("{$I} in A.pas", "../x.inc"));
}

// The judge of an extraction leaves a string that may name a clause's file to the scan, which
// reads the source again and refuses it as if nothing had been judged.
TEST_F(ProjectScanJudged, AClausesFileIsJudgedFromTheDisk) {
  // A comment separates "in" from the file name. The path climbs two levels from src, so it is
  // outside, and both scans must say so.
  Extract("P.dpr", "program P;\nuses\n  A in {here} '..\\..\\secret.pas';\nbegin end.");
  Scan();
  EXPECT_FALSE(WithJudged);
  EXPECT_FALSE(Alone);
  EXPECT_EQ(WithJudgedMessage, Outside("The uses clause of P.dpr", "..\\..\\secret.pas"));
  // The two messages must be the same, not just the two verdicts.
  EXPECT_EQ(AloneMessage, WithJudgedMessage);
}

// An extraction judges a source before the files after it in the zip are written: a linker
// directive whose verdict asks whether its object file is there is left to the scan, which
// runs once every file is.
TEST_F(ProjectScanJudged, ADirectiveThatAsksForAFileOfTheZipWaitsForTheWholeZip) {
  // Judged while sub/x.o does not exist yet, as when a zip holds the unit before its object file.
  // The file is written on the next line, so swapping the two would remove the case under test.
  Extract("P.pas", "unit P; {$L sub/x.o} end.");
  // The four bytes that begin an ELF file and 60 zeros, 64 bytes in all. The literal is split
  // because the E would otherwise be read as another digit of the hexadecimal escape.
  Root.Write("src/sub/x.o", std::string("\x7f" "ELF", 4) + std::string(60, '\0'));
  Scan();
  // The object file is there by now, so the plain scan passes; the scan with judgements must reach
  // the same answer and not keep one formed while the file was absent.
  EXPECT_TRUE(Alone) << AloneMessage;
  EXPECT_EQ(WithJudged, Alone);
  EXPECT_EQ(WithJudgedMessage, AloneMessage);
}

}  // namespace
}  // namespace relay
