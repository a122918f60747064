// Bytes from outside made into valid UTF-8, one U+FFFD for each byte that starts no sequence.
#include <gtest/gtest.h>

#include "base/utf8.h"


namespace relay {
namespace {

// Runs RepairUtf8 over a table of valid and broken inputs. Each result must match the expected
// bytes, pass IsValidUtf8 and stay the same when repaired again. R is the replacement character
// U+FFFD in its three UTF-8 bytes.
const std::string R = "\xEF\xBF\xBD";

TEST(RepairUtf8, EveryByteThatStartsNoSequenceBecomesOneReplacementCharacter) {
  // Bad bytes are replaced one by one, not as a group: E2 82 lacks its third byte and gives two
  // marks, and a surrogate's three bytes give three. After the lone E9, reading resumes at the
  // very next byte, so C3 A9 survives.
  const struct {
    const char* Description;
    std::string Input;
    std::string Expected;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII and valid sequences of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a Latin-1 byte in a compiler message", "P.pas(3) Warning: caf\xE9", "P.pas(3) Warning: caf" + R},
      {"a lead byte followed by ASCII", "\xC3(", R + "("},
      {"a sequence cut at the end", "ok\xE2\x82", "ok" + R + R},
      {"a stray continuation byte", "\x80x", R + "x"},
      {"an overlong slash", "\xC0\xAF", R + R},
      {"a surrogate in its three-byte form", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"bytes that never occur in UTF-8", "\xFE\xFF", R + R},
      {"a valid character right after a bad byte", "\xE9\xC3\xA9", R + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Description);
    std::string repaired = RepairUtf8(c.Input);
    EXPECT_EQ(repaired, c.Expected);
    EXPECT_TRUE(IsValidUtf8(repaired));
    EXPECT_EQ(RepairUtf8(repaired), repaired);
  }
}

}  // namespace
}  // namespace relay
