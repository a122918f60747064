// Directives and resource statements judged against the project folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "guard/scan_file.h"
#include "guard/source_lexer.h"
#include "guard/source_scan.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// The expected texts are written out in full and compared whole, so a change of wording in the
// scanner has to be made here too. The label says where the name stands, such as "{$I} in
// Unit1.pas", and the reference is the name as the scan read it, such as "..\x.inc", not the path
// it resolves to.
std::string Outside(const std::string& label, const std::string& reference) {
  return label + " refers to \"" + reference + "\", which is outside the project. A job may only use the files in its zip.";
}
// Differs from Outside in its reason: the name stays inside when taken from the including file's
// own folder, but no such file is there, and another folder it is searched from would lead out.
std::string NotInProject(const std::string& label, const std::string& reference) {
  return label + " refers to \"" + reference + "\", which is not in the project.";
}
// Applies to a library whose folder lies inside the project, such as 'sub/x'. One that climbs out,
// such as "..\lib\libx.a", gets the Outside text instead, so the rows also fix which of the two
// checks answers.
std::string LibraryWithFolder(const std::string& label, const std::string& name) {
  return label + " names the library \"" + name +
         "\" with a folder, which the linker looks for in this machine's library folders. A job may only name a "
         "library without a folder.";
}
// Expected when a linked file has a folder part and the project holds no such file, as with
// "obj/y.o" when only obj/x.o exists.
std::string LinkWithFolder(const std::string& label, const std::string& name) {
  return label + " names the file \"" + name +
         "\" with a folder, which is not in the project there, so the linker would look for it in this machine's "
         "library folders. A job may only link the files in its zip.";
}
std::string Macro(const std::string& label) {
  return label + " defines a macro that holds a compiler directive, which jobs may not do.";
}
// The text gives the directive and the file but not the name of the variable, so "%PATH%" and
// "%HOME%" produce the same sentence after the label.
std::string Environment(const std::string& label) {
  return label + " reads a value from this machine's environment, which jobs may not do.";
}

// NextToken takes the token off the front of the string it is given. A quoted token loses its
// quotes and may contain blanks and the other kind of quote. A quote in the middle of a word, as
// in a'b, is an ordinary character, and a quote that is not closed runs to the end.
TEST(NextToken, BlankSeparatedOrQuoted) {
  struct {
    const char* Text;
    const char* Token;
    // What must be left in the string afterwards. The blank that ended the token stays, so "  abc
    // def" leaves " def". An empty token alone does not mean the end: '' followed by x gives an
    // empty token but leaves " x", and a caller that stopped there would miss the name behind it.
    const char* Rest;
  } rows[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"  abc def", "abc", " def"},
      {"'a b' c", "a b", " c"},
      {"\"a 'b\" c", "a 'b", " c"},
      {"'' x", "", " x"},
      {"'unclosed rest", "unclosed rest", ""},
      {"a'b c", "a'b", " c"},
  };
  for (const auto& row : rows) {
    // A copy for each row, because the call shortens its argument and the next check looks at what
    // remains.
    std::string text = row.Text;
    EXPECT_EQ(NextToken(text), row.Token) << row.Text;
    EXPECT_EQ(text, row.Rest) << row.Text;
  }
}

TEST(ReadScanText, KeepsAsciiDropsZerosAndMasksHighBytes) {
  TempDir dir;
  std::string ascii(100, 'x');
  struct {
    // Rows with zero bytes pass an explicit length, since a string made from a bare literal would
    // stop at the first zero and test nothing behind it.
    std::string Bytes;
    std::string Text;
  } rows[] = {
      {"", ""},
      {"{$I a.inc}\r\n", "{$I a.inc}\r\n"},
      {std::string("a\0b", 3), "ab"},
      {"\xEF\xBB\xBF{$R x}", "???{$R x}"},
      {"caf\xC3\xA9 ok", "caf?? ok"},
      {std::string("\xFF\xFE{\0$\0I\0", 8), "??{$I"},
      {std::string("\xFE\xFF\0{\0$", 6), "??{$"},
      {ascii + std::string("\x80\0", 2) + ascii, ascii + "?" + ascii},
  };
  for (const auto& row : rows) {
    std::string path = dir.Write("f.pas", row.Bytes);
    EXPECT_EQ(ReadScanText(path), row.Text);
  }
}

// The read grows the buffer before its text is made: a fresh buffer has no memory at all, and
// one that grows lets its old memory go.
TEST(ReadScanText, AFileLargerThanTheBufferHeldIsReadWhole) {
  TempDir dir;
  // One buffer serves the three reads on purpose. The first finds it fresh, and the 5000-byte and
  // 3 MiB files each need more than the read before them.
  TScanBuffer buffer;
  for (size_t size : {size_t(40), size_t(5000), size_t(3) << 20}) {
    std::string text(size, 'x');
    // The ten characters replaced are as long as the directive put in, so the size stays exact
    // while the middle of the file differs from its ends. Lost or shifted content then shows in
    // the comparison.
    text.replace(size / 2, 10, "{$I a.inc}");
    EXPECT_EQ(ReadScanInto(dir.Write("f" + std::to_string(size) + ".rc", text), buffer), text) << size;
  }
}

// A file that cannot be read raises instead of returning false, so a caller can tell it from a
// file that was read and refused. The two scans let the error through as well.
TEST(ReadScanText, MissingFileRaises) {
  TempDir dir;
  EXPECT_THROW(ReadScanText(dir.File("missing.pas")), ERelayError);
  std::string message;
  EXPECT_THROW(ScanPascalSource(dir.Path(), dir.File("missing.pas"), message), ERelayError);
  EXPECT_THROW(ScanResourceScript(dir.Path(), dir.File("missing.rc"), message), ERelayError);
}

TEST(ReadScanText, AFileOverTheLimitIsRefusedBeforeItIsHeld) {
  TempDir dir;
  // One byte over the limit, and nothing but blanks, so the size is the sole ground on which the
  // file can fail.
  std::string huge = dir.Write("Huge.pas", std::string(kMaxScannedFileBytes + 1, ' '));
  std::string message;
  // Caught by hand because the text matters as well as the type: it shows the file's bare name,
  // not its path in the temporary folder.
  try {
    ScanPascalSource(dir.Path(), huge, message);
    ADD_FAILURE() << "a file over 64 MiB was scanned";
  } catch (const ERelayError& e) {
    EXPECT_EQ(std::string(e.what()), "Huge.pas is larger than 64 MiB; a job's source files must be smaller.");
  }
  // The limit itself is still allowed. A check that refused a file of exactly 64 MiB would fail
  // here.
  std::string atLimit = dir.Write("Big.pas", std::string(kMaxScannedFileBytes, ' '));
  EXPECT_TRUE(ScanPascalSource(dir.Path(), atLimit, message)) << message;
}

// Googletest builds a new fixture for each test, so every test starts with its own temporary
// folder and files written by one are not seen by another. The paths are only names until a test
// writes something there.
class DirectiveScan : public testing::Test {
protected:
  TempDir Root;
  // Members are initialised in the order they are declared, so Root has to stay above Project, and
  // Project above the three paths made from it. The project is a folder below the temporary one,
  // which gives ".." somewhere outside to lead to.
  std::string Project = Root.File("src");
  std::string Unit = JoinPath(Project, "Unit1.pas");
  std::string Dpr = JoinPath(Project, "Project1.dpr");
  // Lies one folder deeper, so that one step up stays inside the project and two steps leave it.
  // This shows that names are taken from the folder of the file holding them and not from the top.
  std::string SubUnit = JoinPath(JoinPath(Project, "sub"), "Deep.pas");
};

// Calls the check for a single directive without any walk through source text. Unit1.pas and
// Project1.dpr are not written here, as the check needs only their paths and the body of the
// directive.
TEST_F(DirectiveScan, CheckDirectiveByFamily) {
  // The one file that exists in this test. It lets "obj\x.o" pass, and "obj/x" once the extension
  // is added, while "obj/y.o" is refused for not being there.
  Root.Write("src/obj/x.o", "");
  struct {
    const char* Description;
    // A pointer to one of the fixture's paths. The choice matters twice: its base name goes into
    // the label, and it fills the star of a resource name, so "..\*.res" in Project1.dpr is
    // reported as "..\Project1.res".
    const std::string* File;
    // What stands between the opening brace with its dollar sign and the closing brace. In the
    // long UNITPATH row, three characters and 252 x's make 255, where the name is cut. Whole, the
    // path would come back to src through "/../src"; cut, it ends outside, and that shorter name
    // is what the message shows.
    std::string Body;
    std::string Message;  // empty: passes
  } rows[] = {
      {"I+ switch", &Unit, "I+", ""},
      {"I- switch", &Unit, "I-", ""},
      {"R- switch", &Unit, "R-", ""},
      {"L+ switch", &Unit, "L+", ""},
      {"R- with more switches", &Unit, "R-,Q-", ""},
      {"include without argument", &Unit, "I", ""},
      {"include of blanks", &Unit, "I   ", ""},
      {"other directives pass unseen", &Unit, "IFDEF ..\\x", ""},
      {"mode switch", &Unit, "mode objfpc", ""},
      {"compiler date", &Unit, "I %DATE%", ""},
      {"lower-case fpc version", &Unit, "i %fpcversion%", ""},
      {"current routine", &Unit, "I %CurrentRoutine%", ""},
      {"environment path", &Unit, "I %PATH%", Environment("{$I} in Unit1.pas")},
      {"environment home, long form", &Unit, "INCLUDE %HOME%", Environment("{$INCLUDE} in Unit1.pas")},
      {"allowed name with more text", &Unit, "I %DATE%X", Environment("{$I} in Unit1.pas")},
      {"quoted outside include", &Unit, "I '..\\common\\defs.inc'", Outside("{$I} in Unit1.pas", "..\\common\\defs.inc")},
      {"include inside", &Unit, "include sub\\defs.inc", ""},
      {"include outside, long form in lower case", &Unit, "include ..\\defs.inc", Outside("{$INCLUDE} in Unit1.pas", "..\\defs.inc")},
      {"include: only the first token", &Unit, "I a.inc ..\\b.inc", ""},
      {"include absolute", &Unit, "I C:\\x.inc", Outside("{$I} in Unit1.pas", "C:\\x.inc")},
      {"include forward slashes", &Unit, "I ../x.inc", Outside("{$I} in Unit1.pas", "../x.inc")},
      {"include without blank", &Unit, "I..\\x.inc", Outside("{$I} in Unit1.pas", "..\\x.inc")},
      {"star resource", &Dpr, "R *.res", ""},
      {"outside resource", &Dpr, "R ..\\res\\app.res", Outside("{$R} in Project1.dpr", "..\\res\\app.res")},
      {"resource and script", &Dpr, "R app.res app.rc", ""},
      {"second name judged", &Dpr, "R app.res ..\\app.rc", Outside("{$R} in Project1.dpr", "..\\app.rc")},
      {"quoted second name", &Dpr, "RESOURCE 'a b.res' \"..\\c.rc\"", Outside("{$RESOURCE} in Project1.dpr", "..\\c.rc")},
      {"star filled with the base name", &Dpr, "R ..\\*.res", Outside("{$R} in Project1.dpr", "..\\Project1.res")},
      {"name after an empty quoted token", &Dpr, "R '' ..\\evil.res", Outside("{$R} in Project1.dpr", "..\\evil.res")},
      {"object file", &Unit, "L ..\\obj\\x.o", Outside("{$L} in Unit1.pas", "..\\obj\\x.o")},
      {"link inside", &Unit, "LINK obj\\x.o", ""},
      {"link inside, extension added", &Unit, "L obj/x", ""},
      {"link with a folder the project lacks", &Unit, "L obj/y.o", LinkWithFolder("{$L} in Unit1.pas", "obj/y.o")},
      {"include read without its braces", &Unit, "I ..{}/x.inc", Outside("{$I} in Unit1.pas", "../x.inc")},
      {"path read up to 255 characters", &Unit, "UNITPATH ../" + std::string(252, 'x') + "/../src",
       Outside("{$UNITPATH} in Unit1.pas", "../" + std::string(252, 'x'))},
      {"include read without a line break", &Unit, "I .\r\n./x.inc", Outside("{$I} in Unit1.pas", "../x.inc")},
      {"library by name", &Unit, "LINKLIB c", ""},
      {"library by path", &Unit, "LINKLIB ..\\lib\\libx.a", Outside("{$LINKLIB} in Unit1.pas", "..\\lib\\libx.a")},
      {"library by slash path", &Unit, "linklib /usr/lib/libx.a", Outside("{$LINKLIB} in Unit1.pas", "/usr/lib/libx.a")},
      {"library with a folder", &Unit, "LINKLIB 'sub/x'", LibraryWithFolder("{$LINKLIB} in Unit1.pas", "sub/x")},
      {"quoted path item", &Unit, "INCLUDEPATH '..\\inc'", Outside("{$INCLUDEPATH} in Unit1.pas", "..\\inc")},
      {"quoted item after a plain one", &Unit, "UNITPATH lib;'../x'", Outside("{$UNITPATH} in Unit1.pas", "../x")},
      {"path from the sysroot", &Unit, "LIBRARYPATH =/usr/lib", Outside("{$LIBRARYPATH} in Unit1.pas", "/usr/lib")},
      {"quoted path from the sysroot", &Unit, "OBJECTPATH '=..'", Outside("{$OBJECTPATH} in Unit1.pas", "..")},
      {"quoted paths inside", &Unit, "UNITPATH 'lib';'sub dir';=sub", ""},
      {"unit path second item", &Unit, "UNITPATH lib;..\\shared", Outside("{$UNITPATH} in Unit1.pas", "..\\shared")},
      {"unit path empty items", &Unit, "UNITPATH lib;;  ;sub", ""},
      {"include path", &Unit, "INCLUDEPATH inc;C:\\inc", Outside("{$INCLUDEPATH} in Unit1.pas", "C:\\inc")},
      {"object path", &Unit, "OBJECTPATH %HOME%", Outside("{$OBJECTPATH} in Unit1.pas", "%HOME%")},
      {"library path", &Unit, "LIBRARYPATH $(LIB)", Outside("{$LIBRARYPATH} in Unit1.pas", "$(LIB)")},
      {"the folder itself", &Unit, "UNITPATH .;.\\", ""},
      {"parent from a subfolder", &SubUnit, "I ..\\top.inc", ""},
      {"grandparent from a subfolder", &SubUnit, "I ..\\..\\top.inc", Outside("{$I} in Deep.pas", "..\\..\\top.inc")},
      {"macro holding an include", &Dpr, "DEFINE P:={$I ..\\x.inc", Macro("{$DEFINE} in Project1.dpr")},
      {"macro holding a paren directive", &Unit, "definec P:=(*$I x.inc", Macro("{$DEFINEC} in Unit1.pas")},
      {"macro holding an inside include", &Unit, "DEFINE P:={$I x.inc", Macro("{$DEFINE} in Unit1.pas")},
      {"plain macro", &Unit, "DEFINE P:=writeln('{')", ""},
      {"plain define", &Unit, "DEFINE DEBUG", ""},
      {"sibling named like the project", &Unit, "I ..\\src2\\x.inc", Outside("{$I} in Unit1.pas", "..\\src2\\x.inc")},
  };
  // The row for "..\src2\x.inc" guards the folder comparison: the path of src2 begins with the
  // same letters as that of src, so comparing beginnings without a separator would let it pass.
  for (const auto& row : rows) {
    // Starts with text that no row expects, so a check that passes must also clear the message.
    // Leaving it untouched would fail the comparison with the empty string.
    std::string message = "stale";
    bool passed = CheckDirective(Project, *row.File, row.Body, message);
    // An empty expected message stands for a pass, so verdict and text cannot disagree within a
    // row.
    EXPECT_EQ(passed, row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// Gives the walk a whole source text, where it has to tell directives from strings and comments.
// Missing the end of a string or comment would hide a real directive, and missing its start would
// refuse harmless text. The star that opens a paren comment cannot also close it, so the comment
// begun by "(*)" runs on to the next closing mark.
TEST_F(DirectiveScan, WalkFindsDirectivesOnlyWhereTheCompilerWould) {
  // Most rows hide or expose the same include, so one expected text serves them and the rows
  // differ only in what surrounds the directive.
  const std::string refused = Outside("{$I} in Unit1.pas", "..\\x.inc");
  struct {
    const char* Description;
    const char* Text;
    std::string Message;
  } rows[] = {
      {"brace directive", "unit U; {$I ..\\x.inc} end.", refused},
      {"paren-star directive", "(*$I ..\\x.inc*)", refused},
      {"in a string literal", "s := '{$I ..\\x.inc}';", ""},
      {"string ends at the line end", "s := 'open\n{$I ..\\x.inc}", refused},
      {"doubled apostrophes", "s := 'it''s {$I ..\\x.inc}';", ""},
      {"after a line comment", "// {$I ..\\x.inc}\n", ""},
      {"on the line after a line comment", "// note\n{$I ..\\x.inc}", refused},
      {"in a brace comment", "{ {$I ..\\x.inc} }", ""},
      {"in a paren comment", "(* {$I ..\\x.inc} *)", ""},
      {"paren directive inside a brace comment", "{ (*$I ..\\x.inc*) }", ""},
      {"comment does not close on its own opener", "(*) {$I ..\\x.inc} *)", ""},
      {"after a closed paren comment", "(* c *) {$I ..\\x.inc}", refused},
      {"unclosed brace directive reaches the end", "{$I ..\\x.inc", refused},
      {"unclosed paren directive reaches the end", "(*$I ..\\x.inc", refused},
      {"second directive refuses", "{$mode delphi}{$I ok.inc}{$I ..\\x.inc}", refused},
      {"a slash alone", "a := b / c; {$I ..\\x.inc}", refused},
      {"a paren alone", "f(x); {$I ..\\x.inc}", refused},
      {"first refusal wins", "{$I %PATH%}{$I ..\\x.inc}", Environment("{$I} in Unit1.pas")},
      // Free Pascal nests comments: the apostrophe is inside the outer comment there.
      {"nested comments hide no directive", "{ { } ' }\n{$I ..\\x.inc}", refused},
      {"nested paren comments", "(* (* *) ' *)\n{$I ..\\x.inc}", refused},
      {"macro hiding an include", "{$MACRO ON}{$DEFINE P:={$I ..\\x.inc}}\nP", Macro("{$DEFINE} in Unit1.pas")},
      {"nesting alone refuses nothing", "{ { } }\n{$I ok.inc}", ""},
      // Free Pascal reads a star of a directive's argument with the character after it.
      {"paren directive past a doubled star", "(*$I(**)/../../x.inc*)",
       Outside("{$I} in Unit1.pas", "(**)/../../x.inc")},
      {"paren directive read without its braces", "(*$I {}..\\x.inc*)", refused},
      {"brace directive read to its own brace where comments nest", "{$I a{b}/../../x.inc}",
       Outside("{$I} in Unit1.pas", "a{b}/../../x.inc")},
  };
  for (const auto& row : rows) {
    std::string message = "stale";
    EXPECT_EQ(ScanPascalText(Project, Unit, row.Text, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// A unit's file name can lead out of the project without any directive, so the walk also follows
// these clauses. The word "in" counts only until the semicolon that ends the clause: in "uses A;
// begin if c in '..' then end." it is the set operator and passes.
TEST_F(DirectiveScan, FileNamesOfUsesAndContainsClauses) {
  // A package file, for the clause that begins with "contains". The label has to carry that word
  // and this file's name.
  std::string dpk = JoinPath(Project, "Pkg.dpk");
  const std::string uses = "The uses clause of Unit1.pas";
  struct {
    const char* Description;
    const std::string* File;
    // In the last row, plain comments would end at the first closing brace, and the apostrophe
    // behind it would open a string that swallows "uses A in". Only the reading with nested
    // comments sees the clause, so that reading must be judged too.
    const char* Text;
    std::string Message;
  } rows[] = {
      {"names inside", &Unit, "uses A in 'a.pas', B in 'sub\\b.pas';", ""},
      {"name outside", &Unit, "uses A in '..\\a.pas';", Outside(uses, "..\\a.pas")},
      {"second name outside, other case", &Unit, "USES A IN 'a.pas', B In '../b.pas';", Outside(uses, "../b.pas")},
      {"contains clause", &dpk, "package Pkg; contains U in 'C:\\u.pas';", Outside("The contains clause of Pkg.dpk", "C:\\u.pas")},
      {"units without files", &Unit, "uses SysUtils, Classes;", ""},
      {"comment between in and the name", &Unit, "uses A in {x} '..\\a.pas';", Outside(uses, "..\\a.pas")},
      {"clause across lines", &Unit, "uses\r\n  A,\r\n  B in\r\n  '..\\b.pas';", Outside(uses, "..\\b.pas")},
      {"in a comment", &Unit, "{ uses A in '..\\a.pas'; }", ""},
      {"after a line comment", &Unit, "// uses A in '..\\a.pas';", ""},
      {"in a string", &Unit, "s := 'uses A in x';", ""},
      {"in after the clause ends", &Unit, "uses A; begin if c in '..' then end.", ""},
      {"identifier named like the word", &Unit, "x.uses := 1; b := c in '..\\x';", ""},
      {"environment name", &Unit, "uses A in '%HOME%\\a.pas';", Outside(uses, "%HOME%\\a.pas")},
      {"hidden behind a nested comment", &Unit, "{ { } ' } uses A in '..\\a.pas';", Outside(uses, "..\\a.pas")},
  };
  for (const auto& row : rows) {
    std::string message = "stale";
    EXPECT_EQ(ScanPascalText(Project, *row.File, row.Text, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// Zero bytes between the letters must not hide a directive. The same path is used twice, first
// with UTF-16 text that is refused and then with plain text that passes.
TEST_F(DirectiveScan, Utf16SourceIsScannedLikeAnsi) {
  std::string utf16le = "\xFF\xFE";
  // The braces build a string of exactly two characters, the letter and a zero. Appending a
  // literal would stop at the zero. With the two bytes in front, the thirteen characters become 28
  // bytes.
  for (char c : std::string("{$I ..\\x.inc}")) utf16le += std::string{c, '\0'};
  std::string path = Root.Write("src/Unit1.pas", utf16le);
  std::string message;
  EXPECT_FALSE(ScanPascalSource(Project, path, message));
  EXPECT_EQ(message, Outside("{$I} in Unit1.pas", "..\\x.inc"));
  path = Root.Write("src/Unit1.pas", "{$I ok.inc}");
  // ok.inc is not in the folder, and the scan still passes: a plain name that is not found leads
  // nowhere outside. The message of the refusal before must be cleared.
  EXPECT_TRUE(ScanPascalSource(Project, path, message));
  EXPECT_EQ(message, "");
}

// A resource script is judged by its words rather than by its statements: a word that could be a
// path leading out is refused wherever it stands, even in a string table. A lone percent sign as
// in "100%" passes, while a name between two of them is refused.
TEST_F(DirectiveScan, ResourceScriptTokensThatCouldLeadOutside) {
  std::string rc = JoinPath(Project, "App.rc");
  // The label names only the script, since no directive goes with a resource word.
  const std::string label = "Resource script App.rc";
  struct {
    const char* Description;
    // "$(BDS)\x.bin" passes here, although "$(LIB)" is refused in a Pascal library path. The two
    // kinds of scan treat a dollar sign differently, and sharing one rule between them would break
    // one of the tests.
    const char* Text;
    std::string Message;
  } rows[] = {
      {"icon in the folder", "MAINICON ICON \"app.ico\"\r\n", ""},
      {"keywords and numbers", "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN END\n", ""},
      {"angle-bracket include", "#include <..\\x.h>\n", Outside(label, "..\\x.h")},
      {"angle brackets against the name", "#include<../x.h>", Outside(label, "../x.h")},
      {"absolute bitmap", "LOGO BITMAP \"C:\\pics\\logo.bmp\"", Outside(label, "C:\\pics\\logo.bmp")},
      {"environment name", "X RCDATA \"%USERPROFILE%\\secret.txt\"", Outside(label, "%USERPROFILE%\\secret.txt")},
      {"comment line", "//see ..\\..\\notes.txt\n", ""},
      {"block comment line with a climbing path", " * see ..\\..\\notes.txt\n", Outside(label, "..\\..\\notes.txt")},
      {"comment marker alone is a comment", "// generated\n", ""},
      {"path in an unclosed comment", "#define X 1 /*..\\..\\notes.txt", ""},
      {"climbing path in a comment", "1 ICON a.ico //..\\..\\notes.txt", ""},
      {"lone parent", "X RCDATA ..", Outside(label, "..")},
      {"doubled backslashes are a separator run", "X RCDATA \"..\\\\x.bin\"", Outside(label, "..\\\\x.bin")},
      {"inside after climbing", "X RCDATA \"sub\\..\\x.bin\"", ""},
      {"single percent passes", "STRINGTABLE BEGIN 1 \"100%\" END", ""},
      {"old Mac line ends", "A ICON a.ico\r#include \"..\\x.h\"\r", Outside(label, "..\\x.h")},
      {"after an empty string", "X RCDATA \"\" \"..\\x.bin\"", Outside(label, "..\\x.bin")},
      {"property-looking names are plain", "X RCDATA \"$(BDS)\\x.bin\"", ""},
  };
  for (const auto& row : rows) {
    std::string message = "stale";
    EXPECT_EQ(ScanResourceText(Project, rc, row.Text, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// Scanning one file also scans what it includes, whatever the extension: both included files here
// end in .txt. The including files are harmless themselves, so the refusal can come only from the
// second file.
TEST_F(DirectiveScan, SingleFileScanFollowsIncludes) {
  Root.Write("src/data.txt", "{$I %HOME%}");
  std::string path = Root.Write("src/Unit1.pas", "{$I data.txt}");
  std::string message;
  EXPECT_FALSE(ScanPascalSource(Project, path, message));
  // The label names the included file, so the reader is sent to the place where the refused text
  // stands.
  EXPECT_EQ(message, Environment("{$I} in data.txt"));
  Root.Write("src/h.txt", "#include \"..\\..\\x.h\"");
  path = Root.Write("src/App.rc", "#include \"h.txt\"");
  EXPECT_FALSE(ScanResourceScript(Project, path, message));
  EXPECT_EQ(message, Outside("Resource script h.txt", "..\\..\\x.h"));
}

TEST_F(DirectiveScan, ResourceScriptFromDisk) {
  // Names are taken from src/res, where the script lies. "..\common.h" is then src/common.h and
  // stays inside, while "..\..\x.h" lands beside src. Taken from the project's top, the first name
  // would already be refused.
  std::string path = Root.Write("src/res/App.rc", "#include \"..\\common.h\"\n#include \"..\\..\\x.h\"\n");
  std::string message;
  EXPECT_FALSE(ScanResourceScript(Project, path, message));
  EXPECT_EQ(message, Outside("Resource script App.rc", "..\\..\\x.h"));
}

// The scan reads a source as Free Pascal does: a line comment ends at CR, a zero byte is a
// blank, '' in a quoted name is a quote, and "$NAME$" or "~" in what it expands are refused.
TEST_F(DirectiveScan, SourcesReadLikeFreePascal) {
  const std::string I = "{$I} in Unit1.pas";
  // Shared by the prefix, suffix and extension rows, which differ only in the directive named
  // before it. These directives shape the name of the file being built, so a folder in them could
  // move the output.
  const std::string outputName = " gives the output name \"../esc\", which may only be a plain name without folders.";
  struct {
    const char* Description;
    // A string and not a plain pointer, because the row with a zero byte between two slashes needs
    // its full length. That byte keeps the slashes apart, so they start no comment and the include
    // behind them counts.
    std::string Text;
    std::string Message;
  } rows[] = {
      {"line comment ended by CR", "// note\r{$I ../x.inc}\n", Outside(I, "../x.inc")},
      {"line comment still hides up to LF", "// note {$I ../x.inc}\n", ""},
      {"zero byte between the slashes", std::string("x /\0/ {$I ../x.inc}\n", 20), Outside(I, "../x.inc")},
      {"doubled quote in a quoted name", "{$I 'a''b/../../x.inc'}", Outside(I, "a'b/../../x.inc")},
      {"name with blanks", "{$L a b/../../x.o}", Outside("{$L} in Unit1.pas", "b/../../x.o")},
      {"environment in a warning", "{$WARNING $HOME$}", Environment("{$WARNING} in Unit1.pas")},
      {"environment in a message, other spelling", "{$Message Hint: $SECRET_TOKEN$ }",
       Environment("{$MESSAGE} in Unit1.pas")},
      {"environment in an include", "{$I $HOME$/x.inc}", Environment(I)},
      {"environment in a unit path", "{$UNITPATH lib;$FPCDIR$}", Environment("{$UNITPATH} in Unit1.pas")},
      {"one dollar in a path", "{$UNITPATH $x}", Outside("{$UNITPATH} in Unit1.pas", "$x")},
      {"home folder in a path", "{$INCLUDEPATH ~/inc}", Outside("{$INCLUDEPATH} in Unit1.pas", "~/inc")},
      {"path split at a colon", "{$UNITPATH lib:/etc}", Outside("{$UNITPATH} in Unit1.pas", "/etc")},
      {"plain message passes", "{$MESSAGE 'costs $5'}", ""},
      {"library prefix climbing", "{$LIBPREFIX '../esc'}", "{$LIBPREFIX} in Unit1.pas" + outputName},
      {"library suffix climbing, unquoted", "{$LIBSUFFIX ../esc}", "{$LIBSUFFIX} in Unit1.pas" + outputName},
      {"extension with a folder", "{$EXTENSION ../esc}", "{$EXTENSION} in Unit1.pas" + outputName},
      {"Delphi's extension", "(*$E ../esc*)", "{$E} in Unit1.pas" + outputName},
      {"plain prefix and extension", "{$LIBPREFIX 'my'}{$LIBSUFFIX '-1'}{$E exe}{$E+}", ""},
      {"library from a path", "procedure f; external '../lib/x.so';",
       "The external clause of Unit1.pas names the library \"../lib/x.so\" by a path or as a file, which jobs may not "
       "do."},
      {"library as a file", "procedure f; cdecl; EXTERNAL ':script.txt' name 'f';",
       "The external clause of Unit1.pas names the library \":script.txt\" by a path or as a file, which jobs may not "
       "do."},
      {"plain library", "procedure f; external 'c' name 'puts';", ""},
  };
  // What a dollar sign means depends on the directive. In a message text two of them around a name
  // are refused and "costs $5" passes; in a path a single one, as in "$x", is enough. A path list
  // is also split at a colon, so "lib:/etc" is refused for its second part, "/etc".
  for (const auto& row : rows) {
    // Written to disk and read back, unlike the rows that pass text directly, since the treatment
    // of zero bytes and line ends belongs to reading the file.
    std::string path = Root.Write("src/Unit1.pas", row.Text);
    std::string message = "stale";
    EXPECT_EQ(ScanPascalSource(Project, path, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// A large source is read in pieces; wherever they end (tried here at every byte), the verdict
// and the message are those of the whole file.
TEST_F(DirectiveScan, PiecesGiveTheWholeFilesVerdict) {
  // Each row has something that a cut could damage: a two-character mark, a doubled closing brace,
  // a clause spread over lines, or a word. In "notexternal", a piece that begins at "external"
  // must still know that letters came before it.
  const std::string I = "{$I} in Unit1.pas", uses = "The uses clause of Unit1.pas";
  const std::string external = "The external clause of Unit1.pas names the library \"../x.so\" by a path or as a "
                               "file, which jobs may not do.";
  struct {
    const char* Description;
    std::string Text;
    std::string Message;
  } rows[] = {
      {"brace directive", "unit U; {$I ..\\x.inc} end.", Outside(I, "..\\x.inc")},
      {"paren directive", "x (*$I ..\\x.inc*) y", Outside(I, "..\\x.inc")},
      {"unclosed directive", "{$I ..\\x.inc", Outside(I, "..\\x.inc")},
      {"in a string, then one that ends at the line end", "s := '{$I ..\\x.inc}'; t := 'open\n{$I ..\\y}",
       Outside(I, "..\\y")},
      {"line comments", "// {$I ..\\x.inc}\r// {$I ..\\y.inc}\n", ""},
      {"nested comments", "{ { } ' }\n(* (* *) ' *)\n{$I ..\\x.inc}", Outside(I, "..\\x.inc")},
      {"nesting alone", "{ { } }(* (* *) *){$I ok.inc}", ""},
      {"uses clause across lines", "uses\r\n  A,\r\n  B in {c}\r\n  '..\\b.pas';", Outside(uses, "..\\b.pas")},
      {"clause words that are not the clause", "x.uses := 1; &uses := 2; b := c in '..\\x';", ""},
      {"external after a long run of blanks", "procedure f; external" + std::string(40, ' ') + "\n '../x.so';",
       external},
      {"a longer word ending in external", "procedure f; notexternal '../x.so';", ""},
      {"zero and high bytes", std::string("x /\0/ \xE9 {$I ../x.inc}\n", 24), Outside(I, "../x.inc")},
  };
  for (const auto& row : rows) {
    std::string path = Root.Write("src/Unit1.pas", row.Text);
    // Runs from one byte at a time up to one byte more than the text, so the last round takes the
    // file in a single piece and gives the plain result.
    for (size_t piece = 1; piece <= row.Text.size() + 1; ++piece) {
      // Reset for each piece size; otherwise the right message left by the round before could hide
      // a round that set none.
      std::string message = "stale";
      EXPECT_EQ(ScanPascalFileInPieces(Project, path, piece, message), row.Message.empty())
          << row.Description << ", pieces of " << piece;
      EXPECT_EQ(message, row.Message) << row.Description << ", pieces of " << piece;
    }
  }
}

// A source judged from its bytes as an extraction hands them over, in chunks of every size,
// gets the verdict, the message, the includes and the linker's names that the walk reading it
// from disk gets; where only another reading of the whole file decides, it is left to that.
TEST_F(DirectiveScan, BytesAsTheyArriveGiveTheDiskWalksJudgement) {
  const std::string I = "{$I} in Unit1.pas";
  // A string after comments that began before the bytes kept from an earlier chunk may follow
  // a clause's "in" for all the judge can see: such a text is decided when it arrives whole.
  enum TDecided { Never, Always, WhenWhole };
  struct {
    const char* Description;
    std::string Text;
    // Never means no judgement may be stored, Always that one must be stored for every chunk size
    // tried. WhenWhole demands one only when the text comes in a single chunk and accepts either
    // outcome for smaller chunks.
    TDecided Decided;
  } rows[] = {
      {"includes and links", "unit U; {$I a.inc} {$I 'b c.inc'} {$L x.o} {$LINKLIB m} end.", Always},
      {"a refusal after an include", "{$I ok.inc}\n{$I ..\\x.inc}", Always},
      // The judge passes over words: a string that may name a clause's file, after blanks and
      // comments, or a comment it cannot see the start of, is left to the walk with words.
      {"a clause across lines", "uses\r\n  A,\r\n  B in {c}\r\n  '..\\b.pas';", Never},
      {"a clause's file after comments", "uses A in (*c*) {d}'a.pas';", Never},
      {"a clause's file after a line comment", "uses A in // c\r\n '..\\a.pas';", Never},
      {"strings after comments", "s := 'a' + {c} 'b'; t := // c\n 'd'; u := (*e*)'f'; {$I ../x.inc}", Always},
      {"a string after two comments", "s := {a}{b} 'x'; {$L y.o}", WhenWhole},
      {"a string after a line comment", "x := F([ // a list\r\n  'a', // b\r\n  'c']); {$L y.o}", Always},
      {"external after blanks", "procedure f; external" + std::string(40, ' ') + "\n 'c';", Always},
      {"unclosed directive", "{$I ..\\x.inc", Always},
      // Where sixteen bytes are looked at in one step, "(*" falls across two steps for some
      // of the chunk sizes.
      {"a directive in brackets", "unit U;" + std::string(23, ' ') + "\n(*$I ../x.inc*) x := a*b;", Always},
      {"a zero byte after a refusal", std::string("{$I ../x.inc} \0 ", 16), Never},
      {"comments that may nest", "{ { } ' }\n{$I ok.inc}", Never},
      {"a refusal before nesting", "{$I ../x.inc}{ { } }", Always},
      // Longer than the bytes a judge joins to what it holds, so that it walks chunks where
      // they are, or holds them when a token runs on.
      {"a long comment", "{$I ok.inc}{" + std::string(9000, 'x') + "} {$I ../x.inc}", Always},
      {"a long string", "s := '" + std::string(5000, 'y') + "'; {$L y.o} procedure p; external '../m';", Always},
      {"a long comment before a clause's file", "uses A in {" + std::string(5000, 'c') + "} 'a.pas';", Never},
      {"external before many blanks", "procedure f; external" + std::string(6000, ' ') + "'c'; {$I ok.inc}", Always},
      {"many directives", [] {
         std::string text;
         // The file names all differ, while the library names repeat after seven, from l0 to l6,
         // so the comparison of the linker's names also covers a library named many times.
         for (int k = 0; k < 900; ++k) text += Format("{$I i%d.inc} procedure p; external 'l%d';\n", k, k % 7);
         return text;
       }(), Always},
  };
  for (const auto& row : rows) {
    std::string path = Root.Write("src/Unit1.pas", row.Text);
    TFileJudgement read;
    // The reference result. Pieces of 256 KiB are longer than any text in the rows, so the file is
    // walked as one piece and no cut influences what the judge is compared with.
    read.Passed = ScanPascalPieces(Project, path, 256 << 10, read.Includes, read.LinkerRefs, read.Message);
    std::vector<size_t> chunks;
    // Short texts are tried with every chunk size. For longer ones that would take too long, so
    // sizes are picked: for 5000 bytes these are 1 to 19, 2491 to 2509, 4081 to 4109, 4981 to 5001
    // and the multiples of 997. They cover tiny chunks, two halves, and a last chunk that is
    // almost or fully the whole text.
    for (size_t chunk = 1; chunk <= row.Text.size() + 1; ++chunk)
      if (row.Text.size() < 200 || chunk < 20 || (chunk > 4080 && chunk < 4110) || chunk % 997 == 0 ||
          chunk + 20 > row.Text.size() || (chunk + 10 > row.Text.size() / 2 && chunk < row.Text.size() / 2 + 10))
        chunks.push_back(chunk);
    for (size_t chunk : chunks) {
      SCOPED_TRACE(std::string(row.Description) + ", chunks of " + std::to_string(chunk));
      // A new table for each chunk size, so a judgement found below was made in this round and not
      // left by an earlier one.
      TJudgedFiles judged(Project);
      // Walked whenever a chunk has come, so that pieces end everywhere.
      TSourceBytesJudge judge(false, Project, path, chunk);
      // The last chunk may be shorter; without the minimum it would read past the end of the text.
      for (size_t at = 0; at < row.Text.size(); at += chunk)
        judge.Take(row.Text.data() + at, std::min(chunk, row.Text.size() - at));
      // Tells the judge that no more bytes come and where to put its result. An unclosed directive
      // at the end can be decided only now, and an undecided file simply leaves no entry.
      judge.Finish(judged);
      const std::optional<TFileJudgement> found = judged.Find(false, path);
      // A WhenWhole row in smaller chunks skips this check but not the ones below: if a judgement
      // was stored all the same, it must equal the disk walk's.
      if (row.Decided != WhenWhole || chunk >= row.Text.size()) {
        ASSERT_EQ(found.has_value(), row.Decided != Never);
      }
      if (!found) continue;
      EXPECT_EQ(found->Passed, read.Passed);
      EXPECT_EQ(found->Message, read.Message);
      // Stops the test on a difference, because the loop below uses the same index in both lists.
      ASSERT_EQ(found->Includes.size(), read.Includes.size());
      for (size_t k = 0; k < read.Includes.size(); ++k) {
        EXPECT_EQ(found->Includes[k].Name, read.Includes[k].Name);
        // The labels are held through pointers and come from two separate scans, so the texts are
        // compared and not the addresses.
        EXPECT_EQ(*found->Includes[k].Label, *read.Includes[k].Label);
      }
      EXPECT_EQ(found->LinkerRefs, read.LinkerRefs);
      // A judgement belongs to one kind of scan. Found under the other kind, it would let a file
      // skip checks that were never made on it.
      EXPECT_FALSE(judged.Find(true, path)) << "judged as a resource script too";
    }
  }
  // A resource script is judged whole when its bytes are all there.
  std::string script = Root.Write("src/App.rc", "#include \"../x.h\"\n");
  TJudgedFiles judged(Project);
  TSourceBytesJudge judge(true, Project, script);
  // The cut falls inside the quoted name: thirteen bytes end with "../" and the other five bring
  // the rest and the line end. Neither part alone holds the whole name.
  judge.Take("#include \"../", 13);
  judge.Take("x.h\"\n", 5);
  judge.Finish(judged);
  std::string message;
  ASSERT_TRUE(judged.Find(true, script));
  // The disk scan supplies the expected message, so this part compares two ways of judging and
  // repeats no wording.
  EXPECT_FALSE(ScanResourceScript(Project, script, message));
  EXPECT_FALSE(judged.Find(true, script)->Passed);
  EXPECT_EQ(judged.Find(true, script)->Message, message);
}

// Trackers on several threads share the files that passed; a file is shared only once its
// scan has passed with everything it includes, and a file shared is not scanned again.
// A large project's judgements: each file finds its own, whatever the table grew through, a
// resource script is not a Pascal source of the same name, and a file not judged is not found.
TEST_F(DirectiveScan, JudgedFilesFindTheirOwnJudgement) {
  TJudgedFiles judged(Project);
  // Spreads the files over 37 folders. The number in the file name is unique, so no two of the
  // 5000 paths are equal.
  const auto path = [&](int k) { return JoinPath(Project, Format("dir%d/unit%d.pas", k % 37, k)); };
  // Verdict, includes and kind follow the remainders by 3, 5 and 7, which share no factor, so
  // every combination occurs. File 1 passes with nothing to note, file 15 is refused and has an
  // include, and file 105 is the same but a resource script.
  for (int k = 0; k < 5000; ++k) {
    TFileJudgement judgement;
    judgement.Passed = k % 3 != 0;
    if (k % 3 == 0) judgement.Message = Format("refused %d", k);
    if (k % 5 == 0) judgement.Includes.push_back({std::make_shared<const std::string>("label"), Format("i%d.inc", k)});
    judged.Add(k % 7 == 0, path(k), std::move(judgement));
  }
  // A second loop on purpose: nothing is looked up until all files are in, so the early entries
  // have lived through whatever growth the later ones caused.
  for (int k = 0; k < 5000; ++k) {
    SCOPED_TRACE(path(k));
    const std::optional<TFileJudgement> found = judged.Find(k % 7 == 0, path(k));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Passed, k % 3 != 0);
    EXPECT_EQ(found->Message, k % 3 == 0 ? Format("refused %d", k) : "");
    ASSERT_EQ(found->Includes.size(), k % 5 == 0 ? 1u : 0u);
    if (k % 5 == 0) {
      EXPECT_EQ(found->Includes[0].Name, Format("i%d.inc", k));
    }
    // Asks for the same path as the opposite kind, which was not added for any file.
    EXPECT_FALSE(judged.Find(k % 7 != 0, path(k))) << "the other kind of scan";
  }
  // The first number past the loop, so a well-formed name that was not added.
  EXPECT_FALSE(judged.Find(false, path(5000)));
  // A name longer than a zip can hold is not kept: the scan reads that file itself.
  const std::string longName = JoinPath(Project, std::string(70000, 'n') + ".pas");
  TFileJudgement passed;
  passed.Passed = true;
  judged.Add(false, longName, passed);
  EXPECT_FALSE(judged.Find(false, longName));
  // The beginning of a name that is in the table, dir1/unit1.pas, less its last letter. Comparing
  // only as many characters as were asked for would find it wrongly.
  EXPECT_FALSE(judged.Find(false, JoinPath(Project, "dir1/unit1.pa")));
}

// Good.pas passes with its include. Bad.pas is refused through its second include, after its first
// one was read without trouble.
TEST_F(DirectiveScan, OnlyFilesThatPassedAreSharedBetweenTrackers) {
  std::string good = Root.Write("src/Good.pas", "{$I ok.inc}");
  std::string bad = Root.Write("src/Bad.pas", "{$I ok2.inc}{$I bad.inc}");
  Root.Write("src/ok.inc", "{ fine }");
  Root.Write("src/ok2.inc", "{ fine }");
  Root.Write("src/bad.inc", "{$I ..\\x.inc}");
  TStringList files;
  ListFiles(Project, files);
  TProjectFileIndex index;
  // Built after the last file is written, because the index knows only the files in the list it is
  // given. The list is moved in and not used afterwards.
  index.Build(Project, std::move(files));
  // Takes its size from the finished index, so it has to come after Build.
  TPassedFiles passed(index.Files().size());
  // Two trackers in one thread stand for two workers. They have only the index and the passed
  // files in common; what each has marked for itself stays its own.
  TIncludeTracker first, second;
  first.ShareFiles(index, &passed);
  second.ShareFiles(index, &passed);
  std::string message;
  EXPECT_TRUE(ScanPascalSource(Project, good, first, message)) << message;
  EXPECT_FALSE(ScanPascalSource(Project, bad, first, message));
  EXPECT_EQ(message, Outside("{$I} in bad.inc", "..\\x.inc"));
  // The second tracker passes over what passed on the first, and scans the rest itself.
  EXPECT_FALSE(second.MarkScanned(false, JoinPath(Project, "ok.inc")));
  // False means there is nothing left to scan: the first tracker got through this file and its
  // include.
  EXPECT_FALSE(second.MarkScanned(false, good));
  // ok2.inc holds nothing to refuse, but it was read as part of Bad.pas, whose scan failed, so it
  // was not shared. True tells the second tracker to scan it itself.
  EXPECT_TRUE(second.MarkScanned(false, JoinPath(Project, "ok2.inc")));
  // The refusal must come again, with the same message. Had the first tracker shared Bad.pas or
  // bad.inc, this scan would pass over it and let the project through.
  EXPECT_FALSE(ScanPascalSource(Project, bad, second, message));
  EXPECT_EQ(message, Outside("{$I} in bad.inc", "..\\x.inc"));
  // A resource scan of the same file is another scan.
  EXPECT_TRUE(second.MarkScanned(true, JoinPath(Project, "ok.inc")));
}

// An include is found the way Free Pascal finds it; every file it could open is scanned, and a
// name not found beside the including file must stay inside from every folder it is searched in.
TEST_F(DirectiveScan, IncludesFoundLikeFreePascal) {
  // Refused wherever it is read, so the refusal shows that the included file was really opened,
  // and its label shows under which name.
  const std::string secret = "{$I %SECRET%}";
  // Where names ignore case the file is read under the name as written, which its label shows.
  const bool folds = PathNamesIgnoreCase();
  struct {
    const char* Description;
    const char* IncludingFile;
    const char* Directive;
    // Empty when no file is to be written, for names that must be refused without one. From
    // sub/a.pas, "../x.txt" is src/x.txt: when it exists it is opened, and when it is missing the
    // name is also tried from the project's top, where it would climb out. "../../x.txt" leaves
    // the project already from sub.
    const char* IncludedFile;
    std::string Message;
  } rows[] = {
      {"other letter case", "a.pas", "{$I Data.TXT}", "data.txt", Environment(folds ? "{$I} in Data.TXT" : "{$I} in data.txt")},
      {"upper case", "a.pas", "{$I data.txt}", "DATA.TXT", Environment(folds ? "{$I} in data.txt" : "{$I} in DATA.TXT")},
      {"added extension", "a.pas", "{$I defs}", "defs.pp", Environment("{$I} in defs.pp")},
      {"trailing dot dropped", "a.pas", "{$I defs.}", "defs", Environment("{$I} in defs")},
      {"found in another folder", "sub/a.pas", "{$I x.txt}", "other/x.txt", Environment("{$I} in x.txt")},
      {"climbing name searched from the top", "sub/a.pas", "{$I ../x.txt}", "", NotInProject("{$I} in a.pas", "../x.txt")},
      {"climbing name leaving from its own folder", "sub/a.pas", "{$I ../../x.txt}", "", Outside("{$I} in a.pas", "../../x.txt")},
      {"climbing name found beside", "sub/a.pas", "{$I ../x.txt}", "x.txt", Environment("{$I} in x.txt")},
  };
  for (const auto& row : rows) {
    // Each row has its own folder, as a file left by another row could be found by the search and
    // change the result. The fixture's project is not used here.
    TempDir root;
    std::string project = root.File("src");
    std::string path = root.Write(std::string("src/") + row.IncludingFile, row.Directive);
    if (*row.IncludedFile != 0) root.Write(std::string("src/") + row.IncludedFile, secret);
    std::string message = "stale";
    EXPECT_EQ(ScanPascalSource(project, path, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

// Resource scripts are read after the C preprocessor: comments are no paths, splices join
// lines, and what the preprocessor could build out of sight is refused.
TEST_F(DirectiveScan, ResourceScriptsAfterThePreprocessor) {
  std::string rc = JoinPath(Project, "App.rc");
  const std::string label = "Resource script App.rc";
  // Builds the refusals for constructs whose result the scan does not work out. They are refused
  // for being used at all, even when the file they lead to would be harmless, as with the include
  // of a macro that holds "x.h".
  auto cannot = [&](const char* what) { return label + " " + what + ", which the scan cannot follow. A job may not use it."; };
  struct {
    const char* Description;
    const char* Text;
    std::string Message;
  } rows[] = {
      {"block comment over lines", "/* see\r\n ..\\..\\notes.txt */\r\nA ICON a.ico\r\n", ""},
      {"comment after a statement", "A ICON \"a.ico\" // ..\\..\\old.ico\n", ""},
      {"comment mark inside a string", "A RCDATA \"a/*b\" ..\\x.bin /* c */\n", Outside(label, "..\\x.bin")},
      {"line comment mark inside a string", "A RCDATA \"..\\y.bin // no comment\"\n",
       Outside(label, "..\\y.bin // no comment")},
      {"spliced include", "#include \\\n\"..\\x.h\"\n", Outside(label, "..\\x.h")},
      {"spliced path", "A RCDATA .\\\n.\\x.bin\n", Outside(label, "..\\x.bin")},
      {"function-like macro", "#define F(x) x\nA RCDATA F(..)\n", cannot("defines a function-like macro")},
      {"stringizing", "#define S #x\n", cannot("uses the preprocessor's # operator")},
      {"pasting", "#define P a ## b\n", cannot("uses the preprocessor's # operator")},
      {"include of a macro", "#define H \"x.h\"\n#include H\n", cannot("includes a file named by a macro")},
      {"object-like macro and plain include", "#define ID 1\n#include \"x.h\"\n# include <y.h>\n", ""},
  };
  for (const auto& row : rows) {
    std::string message = "stale";
    EXPECT_EQ(ScanResourceText(Project, rc, row.Text, message), row.Message.empty()) << row.Description;
    EXPECT_EQ(message, row.Message) << row.Description;
  }
}

}  // namespace
}  // namespace relay
