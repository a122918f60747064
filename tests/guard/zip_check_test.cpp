// The entry-name check: every rule, the order of its steps, and the first bad entry winning.
#include <gtest/gtest.h>

#include "guard/zip_check.h"

namespace relay {
namespace {

// Feeds lists of entry names and unpacked totals to the zip checks and compares the verdict and
// the exact message. The builders below give one text for each rule, so a row shows not only that
// a name is refused but which rule refused it. That is how the table fixes the order of the rules,
// using names that break two at once. The totals are checked by themselves, from plain numbers,
// without an archive.
const char* kNoName = "The zip has an entry with no name.";

// The name is joined in as std::string, so a zero byte or control character in it appears
// unchanged in the expected text and nothing after it is cut off.
std::string CharMessage(const std::string& name) {
  return "Zip entry \"" + name + "\" has a character that is not allowed in a path.";
}
// Quotes the name as the zip lists it: a leading backslash counts as absolute but is not shown as
// a slash.
std::string AbsoluteMessage(const std::string& name) { return "Zip entry \"" + name + "\" is an absolute path."; }
std::string FolderMessage(const std::string& name) {
  return "Zip entry \"" + name + "\" has a folder name that is not allowed.";
}
std::string SegmentMessage(const std::string& name) {
  return "Zip entry \"" + name + "\" has a path segment that is not allowed.";
}

// Holds a list of names, not a single one, because some rows depend on which of several entries is
// reported.
struct TCheckCase {
  const char* Description;
  TStringList Names;
  std::string Message;  // empty: passes
};

// Within one name, characters are judged before absoluteness, and that before its segments:
// "/a\x01" and "../C:x" get the character message, "/../a" the absolute one. A colon is a
// forbidden character, so drive names are caught there. A segment may not end in a dot or blank,
// which covers ".." and "...", but a lone dot and an empty segment pass. Folder names may not hold
// a semicolon or dollar or start with a tilde; file names may.
TEST(CheckZipEntries, TableOfNames) {
  const TCheckCase cases[] = {
      {"empty list", {}, ""},
      {"plain file", {"src/a.pas"}, ""},
      {"directory entry", {"src/"}, ""},
      {"doubled slash gives an empty segment", {"src//a.pas"}, ""},
      {"leading dot segment", {"./a.pas"}, ""},
      {"inner dot segment", {"a/./b.pas"}, ""},
      {"dot file", {".gitignore"}, ""},
      {"several good names", {"src/a.pas", "src/", "src//a.pas", "./a.pas", "a/./b.pas", ".gitignore"}, ""},
      {"accented letters", {"caf\xc3\xa9/\xc3\xa4\xc3\xb6\xc3\xbc.pas"}, ""},
      {"CJK letters", {"\xe4\xbd\xa0\xe5\xa5\xbd.txt"}, ""},
      {"dots inside a name", {"a..b/c.d.pas"}, ""},
      {"delete character is not a control character here", {"a\x7f.pas"}, ""},
      {"dot segment at the end", {"a/."}, ""},
      {"parent alone", {".."}, SegmentMessage("..")},
      // Folders reach Free Pascal's search paths, which it splits and expands.
      {"folder with a semicolon", {"a;b/x.pas"}, FolderMessage("a;b/x.pas")},
      {"folder entry with a semicolon", {"lib;/etc/"}, FolderMessage("lib;/etc/")},
      {"folder with an environment name", {"$HOME$/x.pas"}, FolderMessage("$HOME$/x.pas")},
      {"deeper folder with one dollar", {"src/a$b/x.pas"}, FolderMessage("src/a$b/x.pas")},
      {"folder starting with a tilde", {"~root/x.pas"}, FolderMessage("~root/x.pas")},
      {"tilde later in a folder name", {"a~b/x.pas"}, ""},
      {"file names may hold them", {"src/a;b$c.txt", "~x.txt"}, ""},
      {"parent first", {"../a.pas"}, SegmentMessage("../a.pas")},
      {"parent twice inside", {"src/../../a.pas"}, SegmentMessage("src/../../a.pas")},
      {"parent with backslashes", {"a\\..\\b"}, SegmentMessage("a\\..\\b")},
      {"parent at the end", {"a/.."}, SegmentMessage("a/..")},
      {"three dots", {"a/.../b"}, SegmentMessage("a/.../b")},
      {"trailing dot", {"a/b."}, SegmentMessage("a/b.")},
      {"folder with trailing dot", {"b./a.pas"}, SegmentMessage("b./a.pas")},
      {"folder with trailing space", {"src /a.pas"}, SegmentMessage("src /a.pas")},
      {"file with trailing space", {"a.pas "}, SegmentMessage("a.pas ")},
      {"empty name", {""}, kNoName},
      {"absolute slash", {"/a.pas"}, AbsoluteMessage("/a.pas")},
      {"absolute backslash quoted as listed", {"\\a.pas"}, AbsoluteMessage("\\a.pas")},
      {"network share", {"\\\\server\\share\\a.pas"}, AbsoluteMessage("\\\\server\\share\\a.pas")},
      {"double slash root", {"//server/a.pas"}, AbsoluteMessage("//server/a.pas")},
      {"root only", {"/"}, AbsoluteMessage("/")},
      {"absolute with parent is absolute first", {"/../a"}, AbsoluteMessage("/../a")},
      {"drive with slash", {"C:/a.pas"}, CharMessage("C:/a.pas")},
      {"drive relative", {"C:a.pas"}, CharMessage("C:a.pas")},
      {"drive with backslash", {"C:\\a.pas"}, CharMessage("C:\\a.pas")},
      {"alternate data stream", {"a.pas:evil"}, CharMessage("a.pas:evil")},
      {"tab", {"a\tb.pas"}, CharMessage("a\tb.pas")},
      {"line feed", {"a\nb.pas"}, CharMessage("a\nb.pas")},
      {"NUL is quoted whole", {std::string("a\0b", 3)}, CharMessage(std::string("a\0b", 3))},
      {"control character beats absolute", {"/a\x01"}, CharMessage("/a\x01")},
      {"colon beats parent segment", {"../C:x"}, CharMessage("../C:x")},
      {"first bad entry wins", {"good.pas", "../one", "/two"}, SegmentMessage("../one")},
      {"first bad entry wins over an earlier-step fault later", {"a./x", ""}, SegmentMessage("a./x")},
  };
  // Entries are finished one at a time. For "a./x" followed by an empty name the segment message
  // is expected, although the empty-name rule comes earlier within a single entry.
  for (const TCheckCase& c : cases) {
    std::string message = "left over";
    bool verdict = CheckZipEntries(c.Names, message);
    EXPECT_EQ(verdict, c.Message.empty()) << c.Description;
    EXPECT_EQ(message, c.Message) << c.Description;
  }
}

// Both limits are inclusive, and passing either one refuses. One byte over prints as 4.0 GiB
// because the size is rounded to one decimal; 1100 MiB is 1.07 GiB and prints as 1.1, refused only
// for its 200,001 files. The largest 64-bit value must come out as 17179869184.0, which rules out
// an overflow while the size is compared or rounded.
TEST(CheckZipTotals, UpToFourGibibytesAndTwoHundredThousandFiles) {
  struct {
    uint64_t Bytes;
    uint64_t Files;
    std::string Message;
  } rows[] = {
      {0, 0, ""},
      {kMaxUnpackedBytes, kMaxUnpackedFiles, ""},
      {kMaxUnpackedBytes + 1, 3,
       "The project zip unpacks to 4.0 GiB in 3 files, more than this machine accepts (4 GiB, 200,000 files)."},
      {1100 * 1024 * 1024, 200001,
       "The project zip unpacks to 1.1 GiB in 200001 files, more than this machine accepts (4 GiB, 200,000 files)."},
      {UINT64_MAX, 1, "The project zip unpacks to 17179869184.0 GiB in 1 files, more than this machine accepts "
                      "(4 GiB, 200,000 files)."},
  };
  for (const auto& row : rows) {
    std::string message = "left over";
    EXPECT_EQ(CheckZipTotals(row.Bytes, row.Files, message), row.Message.empty()) << row.Bytes;
    EXPECT_EQ(message, row.Message) << row.Bytes;
  }
}

}  // namespace
}  // namespace relay
