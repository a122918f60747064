// Token masking and the shape of a log line.
#include <gtest/gtest.h>

#include <regex>

#include "os/console.h"
#include "os/log.h"
#include "os/paths.h"

namespace relay {
namespace {

// One table row, shared by the masking and the cleaning tests. The texts are std::string so that a
// row can hold a NUL byte.
struct TMaskCase {
  const char* Description;
  std::string Text;
  std::string Masked;
};

TEST(MaskTokens, CutsEveryTokenToSixCharacters) {
  // The rows fix the rule: from "brt_" on, a run of letters, digits, '-' and '_' is one token; its
  // first six characters stay and "***" follows, even when nothing was cut. So "brt_ab" gives
  // "brt_ab***", and "brt_x." gives "brt_x***." because the point ends the run after five.
  const TMaskCase cases[] = {
      {"empty", "", ""},
      {"no token", "Connected to https://x (relay 7).", "Connected to https://x (relay 7)."},
      {"machine token in a sentence", "Token brt_m_AbC123-_xyz was refused.", "Token brt_m_*** was refused."},
      {"closing parenthesis follows directly", "(brt_m_abcdef)", "(brt_m_***)"},
      {"AI-tool token", "brt_a_zzzzzzzz", "brt_a_***"},
      {"two tokens", "brt_m_one and brt_a_two", "brt_m_*** and brt_a_***"},
      {"adjacent tokens joined by a non-token character", "brt_m_a/brt_m_b", "brt_m_***/brt_m_***"},
      {"bare prefix at the end", "prefix is brt_", "prefix is brt_***"},
      {"prefix with one character", "brt_x.", "brt_x***."},
      {"token of exactly six", "brt_ab", "brt_ab***"},
      {"other letter case is no token", "BRT_m_abc Brt_m_abc", "BRT_m_abc Brt_m_abc"},
      {"prefix inside a word", "xbrt_m_abc", "xbrt_m_***"},
      {"characters beyond ASCII end the token", "brt_m_ab\xC3\xA9xyz", "brt_m_***\xC3\xA9xyz"},
      {"blank ends the token", "brt_m_abc def", "brt_m_*** def"},
      {"the token run takes prefix look-alikes", "brt_m_abcbrt_zz", "brt_m_***"},
  };
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(c.Description);
    EXPECT_EQ(MaskTokens(c.Text), c.Masked);
  }
}

// Returns what write sends to standard output, without carriage returns, so that expected texts
// can end in a plain "\n" on Windows too. Standard error is not captured, so texts logged through
// here must not open as a warning or an error.
std::string CapturedLog(const std::function<void()>& write) {
  testing::internal::CaptureStdout();
  write();
  std::string out = testing::internal::GetCapturedStdout();
  std::string noCr;
  for (char c : out)
    if (c != '\r') noCr += c;
  return noCr;
}

std::string EscapeRegex(const std::string& text) {
  // The locale's separator goes into a pattern, where a "." would match any character; "$&" stands
  // for the match, so "." becomes "\.".
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

TEST(Log, LineIsTimeTwoBlanksAndTheMaskedText) {
  std::string sep = EscapeRegex(LocaleTimeSeparator());
  // The text's own two blanks follow the two after the time, hence four in the pattern.
  std::string out = CapturedLog([] { Log("  job 12: token brt_m_secret."); });
  EXPECT_TRUE(std::regex_match(out, std::regex("^([01][0-9]|2[0-3])" + sep + "[0-5][0-9]" + sep +
                                                "[0-5][0-9]    job 12: token brt_m_\\*\\*\\*\\.\n$")))
      << out;

  std::string empty = CapturedLog([] { Log(""); });
  EXPECT_TRUE(std::regex_match(empty, std::regex("^[0-9]{2}" + sep + "[0-9]{2}" + sep + "[0-9]{2}  \n$"))) << empty;
}

TEST(Log, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
  std::string out = CapturedLog([] { Log("  Cannot open file \"/tmp/caf\xE9\" brt_m_x\xFF"); });
  // The first double blank is the one after the time, so the text starts two characters later,
  // even when it begins with blanks itself.
  size_t text = out.find("  ");
  ASSERT_NE(text, std::string::npos);
  // POSIX writes the UTF-8 as it is; a Windows console shows U+FFFD in its own code page.
  if (PathDelim() == '/') {
    EXPECT_EQ(out.substr(text + 2), "  Cannot open file \"/tmp/caf\xEF\xBF\xBD\" brt_m_***\xEF\xBF\xBD\n");
  }
}

TEST(Log, LogFmtFormatsBeforeMasking) {
  // The token arrives as an argument; masking the format string alone would let it through.
  std::string out = CapturedLog([] { LogFmt("%s took %.1f s, %d errors", "brt_m_abcdefgh", 2.5, 3); });
  size_t text = out.find("  ");
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(out.substr(text + 2), "brt_m_*** took 2.5 s, 3 errors\n");
}

TEST(CleanLogText, ControlCharactersShowAsHexAndLongTextsAreCut) {
  const std::string longAscii(kLogLineLimit + 10, 'a');
  // A two-byte character across the limit is not split: the cut moves before it.
  const std::string longUmlaut = std::string(kLogLineLimit - 1, 'b') + "\xC3\xBC" + "cd";
  // The limit counts bytes: longUmlaut is 3 over it, is cut one byte early, and so reports 4 more.
  // The NUL row gives its length because a plain literal would end at the NUL, and "\x01" stands
  // apart because the escape would otherwise take the "b" of "brt" as a hex digit.
  const TMaskCase cases[] = {
      {"tab stays", "a\tb", "a\tb"},
      {"line breaks cannot start a line of their own", "ok\n12:00:00  Connected\r", "ok\\x0A12:00:00  Connected\\x0D"},
      {"terminal escapes and DEL", "\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"tokens still masked", "\x01" "brt_m_secret", "\\x01brt_m_***"},
      {"exactly the limit", std::string(kLogLineLimit, 'z'), std::string(kLogLineLimit, 'z')},
      {"over the limit", longAscii, std::string(kLogLineLimit, 'a') + " ... (10 bytes more)"},
      {"cut at a character boundary", longUmlaut, std::string(kLogLineLimit - 1, 'b') + " ... (4 bytes more)"},
  };
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(c.Description);
    EXPECT_EQ(CleanLogText(c.Text), c.Masked);
  }
}

TEST(LogLevel, TheOpeningWordNamesTheLevel) {
  // The word counts only at the very start and with its colon: "Warnings:" and an indented
  // "Error:" are plain information.
  const std::pair<const char*, TLogLevel> cases[] = {
      {"Error: x", TLogLevel::Error},     {"Warning: x", TLogLevel::Warning}, {"Note: x", TLogLevel::Note},
      {"Connected.", TLogLevel::Info},    {"Warnings: x", TLogLevel::Info},   {"  Error: x", TLogLevel::Info},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(LevelOfText(text), level) << text;
  EXPECT_STREQ(LogLevelWord(TLogLevel::Note), "note");
  EXPECT_EQ(JournalPriority(TLogLevel::Error), 3);
  EXPECT_EQ(JournalPriority(TLogLevel::Warning), 4);
  EXPECT_EQ(JournalPriority(TLogLevel::Info), 6);
}

TEST(Log, TheFileLineIsIsoTimeWithOffsetLevelAndText) {
  EXPECT_TRUE(std::regex_match(IsoLocalTime(), std::regex("[0-9]{4}-(0[1-9]|1[0-2])-[0-3][0-9]T([01][0-9]|2[0-3]):"
                                                         "[0-5][0-9]:[0-5][0-9][+-][01][0-9]:[0-5][0-9]")))
      << IsoLocalTime();
  EXPECT_EQ(LogFileLine(TLogFormat::Text, "2027-01-04T23:08:28+01:00", TLogLevel::Warning, "Warning: x", "j"),
            "2027-01-04T23:08:28+01:00 warning Warning: x");
  // The level word is padded to the seven letters of "warning": "info" gets three blanks and then
  // the separating one, four in all before the empty text.
  EXPECT_EQ(LogFileLine(TLogFormat::Text, "T", TLogLevel::Info, "", ""), "T info    ");
}

TEST(Log, ALineTooLongIsCutOnTheConsole) {
  std::string out = CapturedLog([] { Log(std::string(kLogLineLimit + 3, 'q')); });
  EXPECT_NE(out.find(std::string(kLogLineLimit, 'q') + " ... (3 bytes more)\n"), std::string::npos);
}

}  // namespace
}  // namespace relay
