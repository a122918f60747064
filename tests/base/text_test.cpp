// Trimming, ASCII case rules, splitting and path helpers.
#include <gtest/gtest.h>

#include "base/text.h"
#include "os/paths.h"

namespace relay {
namespace {

// Checks the text and path helpers on short literal inputs, with no fixture or shared state. Text
// beyond ASCII is written as byte escapes, and the path cases are built with PathDelim(), so the
// same expectations hold on systems with either separator.
TEST(Text, TrimRemovesBlanksAndControlsOnly) {
  EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
  // C2 A0 is a no-break space in UTF-8; it is not among the blanks that Trim removes.
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  EXPECT_EQ(Trim(""), "");
}

TEST(Text, CaseRulesFoldOnlyAsciiLetters) {
  EXPECT_TRUE(SameText("Win32", "WIN32"));
  // These are small and capital e with an acute accent, which must stay different.
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
  EXPECT_EQ(ReplaceText("A$(platform)b$(PLATFORM)", "$(Platform)", "Win64"), "AWin64bWin64");
  EXPECT_EQ(FindText("abcABC", "CA"), 2u);
}

TEST(Text, SplitKeepsEmptyPiecesAndLinesSplitAtEveryBreak) {
  EXPECT_EQ(SplitString("a;;b;", ';'), (TStringList{"a", "", "b", ""}));
  // A break at the very end closes the last line and opens no empty one, whereas the trailing
  // separator above does give an empty piece.
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd\r\n"), (TStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("\n\nx"), (TStringList{"", "", "x"}));
}

TEST(Text, IntegersAreWholeTextOnly) {
  int64_t v = 0;
  EXPECT_TRUE(TryParseInt64("-42", v));
  EXPECT_EQ(v, -42);
  EXPECT_FALSE(TryParseInt64("1e3", v));
  EXPECT_FALSE(TryParseInt64("", v));
  // Twenty digits exceed the int64_t range, so the parse must fail and not wrap around.
  EXPECT_FALSE(TryParseInt64("99999999999999999999", v));
}

TEST(Text, ByteSizesInBinaryUnits) {
  // 1023 is the last size given in bytes. 3565158 / 1048576 is just under 3.4 and is rounded to
  // one decimal.
  struct {
    uint64_t Bytes;
    const char* Text;
  } rows[] = {{0, "0 bytes"},          {1023, "1023 bytes"},         {1024, "1.0 KiB"},
              {3565158, "3.4 MiB"},    {uint64_t(5) << 30, "5.0 GiB"}};
  for (const auto& row : rows) EXPECT_EQ(ByteSizeText(row.Bytes), row.Text) << row.Bytes;
}

TEST(Paths, NamePartsFollowTheLastSeparator) {
  std::string d(1, PathDelim());
  std::string p = "job" + d + "src" + d + "Project1.dproj";
  EXPECT_EQ(ExtractFileName(p), "Project1.dproj");
  EXPECT_EQ(ExtractFileExt(p), ".dproj");
  EXPECT_EQ(ChangeFileExt(p, ".dpr"), "job" + d + "src" + d + "Project1.dpr");
  EXPECT_EQ(ExtractFileDir(p), "job" + d + "src");
  // The dot belongs to the folder, so the name has no extension.
  EXPECT_EQ(ExtractFileExt("dir.x" + d + "name"), "");
  EXPECT_EQ(IncludeTrailingDelim("a"), "a" + d);
  EXPECT_EQ(IncludeTrailingDelim("a" + d), "a" + d);
}

TEST(Paths, FullPathResolvesDotsLexically) {
  std::string d(1, PathDelim());
  // The root is resolved first because a full path may gain a drive letter on Windows.
  std::string root = FullPath(d + "r");
  EXPECT_EQ(FullPath(d + "r" + d + "a" + d + "." + d + ".." + d + "b"), root + d + "b");
}

}  // namespace
}  // namespace relay
