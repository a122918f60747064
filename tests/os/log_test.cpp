// Token masking and the shape of a log line.
#include <gtest/gtest.h>

#include <regex>

#include "os/console.h"
#include "os/log.h"
#include "os/paths.h"

namespace relay {
namespace {

struct TMaskCase {
  const char* Description;
  std::string Text;
  std::string Masked;
};

TEST(MaskTokens, CutsEveryTokenToSixCharacters) {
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
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

TEST(Log, LineIsTimeTwoBlanksAndTheMaskedText) {
  std::string sep = EscapeRegex(LocaleTimeSeparator());
  std::string out = CapturedLog([] { Log("  job 12: token brt_m_secret."); });
  EXPECT_TRUE(std::regex_match(out, std::regex("^([01][0-9]|2[0-3])" + sep + "[0-5][0-9]" + sep +
                                                "[0-5][0-9]    job 12: token brt_m_\\*\\*\\*\\.\n$")))
      << out;

  std::string empty = CapturedLog([] { Log(""); });
  EXPECT_TRUE(std::regex_match(empty, std::regex("^[0-9]{2}" + sep + "[0-9]{2}" + sep + "[0-9]{2}  \n$"))) << empty;
}

TEST(Log, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
  std::string out = CapturedLog([] { Log("  Cannot open file \"/tmp/caf\xE9\" brt_m_x\xFF"); });
  size_t text = out.find("  ");
  ASSERT_NE(text, std::string::npos);
  // POSIX writes the UTF-8 as it is; a Windows console shows U+FFFD in its own code page.
  if (PathDelim() == '/') {
    EXPECT_EQ(out.substr(text + 2), "  Cannot open file \"/tmp/caf\xEF\xBF\xBD\" brt_m_***\xEF\xBF\xBD\n");
  }
}

TEST(Log, LogFmtFormatsBeforeMasking) {
  std::string out = CapturedLog([] { LogFmt("%s took %.1f s, %d errors", "brt_m_abcdefgh", 2.5, 3); });
  size_t text = out.find("  ");
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(out.substr(text + 2), "brt_m_*** took 2.5 s, 3 errors\n");
}

}  // namespace
}  // namespace relay
