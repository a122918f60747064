// Reading relay.ini the way the profile routines read, and writing only the lines that change.
#include <gtest/gtest.h>

#include "config/ini_file.h"
#include "config/settings.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/text_file.h"
#include "support/test_support.h"

namespace relay {
namespace {

// A literal's bytes, NUL bytes included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // The length is passed because a plain conversion would stop at the first NUL, which in UTF-16
  // LE follows the very first ASCII character. N - 1 leaves out the NUL that ends the literal.
  return std::string(literal, N - 1);
}

struct TReadCase {
  const char* Description;
  std::string Bytes;
  const char* Section;
  const char* Key;
  bool Found;
  std::string Value;
};

// The first section of a name is the one that counts, and equal sections are not merged: a key
// that stands only in the second [relay] is not found. Quotes are removed as one matching pair, so
// ""a"" keeps its inner pair and a lone quote stays.
TEST(IniFile, ReadsLikeTheProfileRoutines) {
  const TReadCase cases[] = {
      {"names ignore case", "[RELAY]\r\nSERVER=x\r\n", "relay", "server", true, "x"},
      {"blanks around names and values", "  [ relay ]  \n\t server \t=  a b  \n", "relay", "server", true, "a b"},
      {"first key wins", "[relay]\nserver=one\nserver=two\n", "relay", "server", true, "one"},
      {"first section wins", "[relay]\nx=1\n[relay]\nserver=two\n", "relay", "server", false, ""},
      {"key in another section", "[safety]\nserver=x\n[relay]\n", "relay", "server", false, ""},
      {"key before any section", "server=x\n[relay]\n", "relay", "server", false, ""},
      {"line without =", "[relay]\nserver\n", "relay", "server", false, ""},
      {"empty value is present", "[relay]\nserver=\n", "relay", "server", true, ""},
      {"value keeps inner =", "[relay]\nserver=a=b\n", "relay", "server", true, "a=b"},
      {"double quotes removed", "[relay]\nserver=\" a \"\n", "relay", "server", true, " a "},
      {"single quotes removed", "[relay]\nserver='a'\n", "relay", "server", true, "a"},
      {"only one pair removed", "[relay]\nserver=\"\"a\"\"\n", "relay", "server", true, "\"a\""},
      {"unmatched quotes kept", "[relay]\nserver=\"a'\n", "relay", "server", true, "\"a'"},
      {"lone quote kept", "[relay]\nserver=\"\n", "relay", "server", true, "\""},
      {"CR line breaks", "[relay]\rserver=x\r[safety]\rscan_sources=0", "safety", "scan_sources", true, "0"},
      {"no final line break", "[relay]\nserver=x", "relay", "server", true, "x"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[relay]\nserver=\xC3\xA9\n", "relay", "server", true, "\xC3\xA9"},
      {"UTF-16 LE byte-order mark", Bytes("\xFF\xFE[\0r\0]\0\n\0k\0=\0\xE9\0"), "r", "k", true, "\xC3\xA9"},
      {"UTF-16 BE byte-order mark", Bytes("\xFE\xFF\0[\0r\0]\0\n\0k\0=\0v"), "r", "k", true, "v"},
      {"empty file", "", "relay", "server", false, ""},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Description);
    TIniFile ini = TIniFile::FromBytes(c.Bytes);
    // A start value that no row expects shows that Read really stores its result, also when the
    // value found is empty.
    std::string value = "unchanged";
    EXPECT_EQ(ini.Read(c.Section, c.Key, value), c.Found);
    if (c.Found) {
      EXPECT_EQ(value, c.Value);
    }
    // The fallback is for a missing key and not for an empty value: "server=" gives an empty
    // string, while "server" without the sign gives the fallback.
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "fallback"), c.Found ? c.Value : "fallback");
  }
}

TEST(IniFile, LongValuesAreCutAt2047Utf16Units) {
  std::string longAscii(3000, 'a');
  EXPECT_EQ(TIniFile::FromBytes("[r]\nk=" + longAscii).ReadString("r", "k", ""), std::string(2047, 'a'));
  // A character outside the BMP counts two units and is never cut in half.
  std::string emoji = "\xF0\x9F\x98\x80";
  // 2046 units and the emoji's two make 2048, one too many, so the whole character goes and 2046
  // remain.
  std::string value = std::string(2046, 'b') + emoji;
  EXPECT_EQ(TIniFile::FromBytes("[r]\nk=" + value).ReadString("r", "k", ""), std::string(2046, 'b'));
  // 2045 and two make exactly 2047, so nothing is cut.
  std::string fits = std::string(2045, 'b') + emoji;
  EXPECT_EQ(TIniFile::FromBytes("[r]\nk=" + fits).ReadString("r", "k", ""), fits);
}

TEST(IniFile, WritingChangesOnlyTheLinesItMust) {
  // The text mixes what a rewrite could spoil: a comment, blanks around a key, a quoted value, one
  // CRLF among LF lines, and a last line without a break.
  const std::string before =
      "; our relay\n"
      "[Relay]\n"
      "  Server = old  \n"
      "work_dir=D:\\jobs\n"
      "\n"
      "[compilers]\n"
      "fpc = \"C:\\fpc\\fpc.exe\"\n"
      "oddline\r\n"
      "[other]\n"
      "x=1";
  TIniFile ini = TIniFile::FromBytes(before);
  // Section and key match without regard to case. The line keeps its own spelling "Server" but
  // loses the blanks around key and value.
  ini.Write("relay", "server", "https://new");
  // A new key goes after the last line with content in its section, so the blank line before
  // [compilers] stays where it was.
  ini.Write("relay", "token_protected", "00ff");
  // A section that does not exist is added at the end. The line "x=1" must first get a line break,
  // or the header would be joined to it.
  ini.Write("safety", "scan_sources", "1");
  const std::string after =
      "; our relay\n"
      "[Relay]\n"
      "Server=https://new\n"
      "work_dir=D:\\jobs\n"
      "token_protected=00ff\n"
      "\n"
      "[compilers]\n"
      "fpc = \"C:\\fpc\\fpc.exe\"\n"
      "oddline\r\n"
      "[other]\n"
      "x=1\n"
      "[safety]\n"
      "scan_sources=1\n";
  EXPECT_EQ(ini.ToBytes(), after);
  // The quotes stay in the file, as that line was not written, and are removed on reading.
  EXPECT_EQ(TIniFile::FromBytes(ini.ToBytes()).ReadString("compilers", "fpc", ""), "C:\\fpc\\fpc.exe");
}

// With no lines to copy the style from, a new file takes the platform's line break.
TEST(IniFile, NewFileUsesThePlatformsLineBreaksAndAFileKeepsItsOwn) {
  const std::string platformBreak = PathDelim() == '\\' ? "\r\n" : "\n";
  EXPECT_EQ(SettingsLineBreak(), platformBreak);
  TIniFile fresh;
  fresh.Write("relay", "server", "s");
  fresh.Write("safety", "scan_sources", "1");
  EXPECT_EQ(fresh.ToBytes(), "[relay]" + platformBreak + "server=s" + platformBreak + "[safety]" + platformBreak +
                                 "scan_sources=1" + platformBreak);

  // Whatever the platform, a file read with either line end is read alike and grows in kind.
  for (const std::string lineBreak : {"\r\n", "\n"}) {
    // Just one of these two line ends is the platform's, so the other pass fails if Write used the
    // platform's break for a file that was read.
    TIniFile ini = TIniFile::FromBytes("[relay]" + lineBreak + "work_dir=/w" + lineBreak);
    EXPECT_EQ(ini.ReadString("relay", "work_dir", ""), "/w");
    ini.Write("relay", "server", "s");
    EXPECT_EQ(ini.ToBytes(), "[relay]" + lineBreak + "work_dir=/w" + lineBreak + "server=s" + lineBreak);
  }
}

TEST(IniFile, WritingKeepsTheFileEncoding) {
  const std::string utf16 = Bytes("\xFF\xFE[\0r\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0");
  TIniFile ini = TIniFile::FromBytes(utf16);
  EXPECT_EQ(ini.Encoding(), TIniEncoding::Utf16LE);
  ini.Write("r", "n", "1");
  // An octal escape takes at most three digits, so \0001 is a NUL followed by the character 1. The
  // new line is appended in UTF-16 LE with the file's CRLF, and everything before it stays byte
  // for byte.
  EXPECT_EQ(ini.ToBytes(), utf16 + Bytes("n\0=\0001\0\r\0\n\0"));

  // The byte-order mark must appear once, at the start, after the file is written back.
  TIniFile bom = TIniFile::FromBytes("\xEF\xBB\xBF[r]\n");
  bom.Write("r", "k", "v");
  EXPECT_EQ(bom.ToBytes(), "\xEF\xBB\xBF[r]\nk=v\n");
}

// One byte that does not form UTF-8 decides for the whole file. Writing it back as UTF-8 would
// turn that byte into two.
TEST(IniFile, BytesThatAreNotUtf8ReadAsAnsi) {
  TIniFile ini = TIniFile::FromBytes("[r]\nk=caf\xE9\n");
  EXPECT_EQ(ini.Encoding(), TIniEncoding::Ansi);
  ini.Write("r", "other", "1");
  // The untouched line comes back in the code page it was read in.
  EXPECT_EQ(ini.ToBytes(), "[r]\nk=caf\xE9\nother=1\n");
}

TEST(IniFile, ValuesInAnotherEncodingAreNeverCut) {
  // The value as the ANSI code page gives it: the bytes themselves on POSIX, their
  // characters on Windows.
  const std::string limitOfE9(kIniValueLimit, '\xE9');
  const struct {
    const char* Description;
    std::string Raw;
    std::string Expected;
  } cases[] = {
      {"a last byte that starts no sequence", "/tmp/caf\xE9", "/tmp/caf\xE9"},
      {"a lead byte without its continuation", "a\xC3" "b", "a\xC3" "b"},
      {"a cut four-byte lead at the end", "x\xF0\x9F", "x\xF0\x9F"},
      {"a stray continuation byte", "\x80/x", "\x80/x"},
      {"each byte counts once at the limit", limitOfE9 + "\xE9\xE9", limitOfE9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Description);
    TIniFile ini = TIniFile::FromBytes("[relay]\nwork_dir=" + c.Raw + "\n");
    // Sending the expected bytes through AnsiToUtf8 lets one table serve both platforms.
    EXPECT_EQ(ini.ReadString("relay", "work_dir", ""), AnsiToUtf8(c.Expected));
  }
  // Valid UTF-8 around the limit is never cut inside a character.
  const std::string limitOfA(kIniValueLimit - 1, 'a');
  // The first two-byte character counts one unit and fills the limit exactly; the second is left
  // out.
  EXPECT_EQ(TIniFile::FromBytes("[r]\nk=" + limitOfA + "\xC3\xA9\xC3\xA9\n").ReadString("r", "k", ""),
            limitOfA + "\xC3\xA9");
  // One unit is left but this character needs two, so it is dropped whole.
  EXPECT_EQ(TIniFile::FromBytes("[r]\nk=" + limitOfA + "\xF0\x9F\x98\x80\n").ReadString("r", "k", ""), limitOfA);
}

// A missing file is no error: Load gives an empty set of settings, in which no key is found.
TEST(IniFile, LoadOfMissingFileIsEmpty) {
  test::TempDir dir;
  TIniFile ini = TIniFile::Load(dir.File("none.ini"));
  std::string value;
  EXPECT_FALSE(ini.Read("relay", "server", value));
}

}  // namespace
}  // namespace relay
