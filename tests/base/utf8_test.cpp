// Strict UTF-8 decoding and the UTF-16 round trip.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/utf8.h"

namespace relay {
namespace {

// Checks that Utf8Text returns valid input unchanged and throws ERelayError for anything else,
// that Utf8Bytes lets even an invalid byte through, and that the UTF-16 conversions undo each
// other.
TEST(Utf8Text, AcceptsValidTextAndKeepsByteOrderMark) {
  EXPECT_EQ(Utf8Text(""), "");
  EXPECT_EQ(Utf8Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Text("\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}");
}

TEST(Utf8Text, RefusesInvalidBytesAsAWhole) {
  const char* bad[] = {
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "abc\xE2\x82",       // truncated
      "\x80",              // lone continuation
      "\xFF",
  };
  for (const char* bytes : bad) {
    try {
      Utf8Text(bytes);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining inputs are still tried.
      ADD_FAILURE() << "accepted " << bytes;
    } catch (const ERelayError& e) {
      EXPECT_STREQ(e.what(), "No mapping for the Unicode character exists in the target multi-byte code page");
    }
  }
}

TEST(Utf8Bytes, NeverFails) { EXPECT_EQ(Utf8Bytes("\xFF"), "\xFF"); }

TEST(Utf16, RoundTripKeepsPairsAndLoneSurrogates) {
  std::u16string text = u"x\u00e9";
  // D83D and DE00 form the pair for U+1F600. The DC00 that follows has no high surrogate before
  // it, as DE00 is already used up, and must still survive the round trip.
  text += char16_t(0xD83D);
  text += char16_t(0xDE00);
  text += char16_t(0xDC00);  // lone low surrogate
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
}

}  // namespace
}  // namespace relay
