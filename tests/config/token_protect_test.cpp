// The token's hex storage and its protection for the current user.
#include "config/token_protect.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "config/settings.h"
#include "support/test_support.h"

namespace relay {
namespace {

TEST(TokenHex, BytesToHexIsLowercaseHighNibbleFirst) {
  EXPECT_EQ(BytesToHex(std::string("\x0A\xFF", 2)), "0aff");
  EXPECT_EQ(BytesToHex(std::string("\x00\x10\x9B", 3)), "00109b");
  EXPECT_EQ(BytesToHex(""), "");
}

struct THexCase {
  const char* Text;
  std::string Bytes;
  const char* Error;  // empty when the text converts
};

TEST(TokenHex, HexToBytesReadsPairs) {
  const THexCase cases[] = {
      {"0aff", std::string("\x0A\xFF", 2), ""},
      {"0AfF", std::string("\x0A\xFF", 2), ""},
      {"0af", std::string("\x0A", 1), ""},  // a final odd character is ignored
      {"0", "", ""},
      {"", "", ""},
      {"0g", "", "'$0g' is not a valid integer value"},
      {"00zz11", "", "'$zz' is not a valid integer value"},
      {"0 ", "", "'$0 ' is not a valid integer value"},
      {"-1", "", "'$-1' is not a valid integer value"},
      {"\xC3\xA9" "0", "", "'$\xC3\xA9" "0' is not a valid integer value"},
  };
  for (const THexCase& c : cases) {
    SCOPED_TRACE(c.Text);
    if (*c.Error == '\0') {
      EXPECT_EQ(HexToBytes(c.Text), c.Bytes);
      continue;
    }
    try {
      HexToBytes(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const ERelayError& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
}

TEST(TokenProtection, RoundTripsForTheSameUser) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  for (std::string token : {"brt_m_abcdefXYZ-_0123456789", "", "brt_m_\xC3\xA9\xE2\x82\xAC"}) {
    std::string hex = ProtectToken(token, config);
    EXPECT_FALSE(hex.empty());
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(UnprotectToken(hex, config), token);
  }
  // Each protection is fresh: the same token never gives the same stored text twice.
  EXPECT_NE(ProtectToken("brt_m_same", config), ProtectToken("brt_m_same", config));
}

TEST(TokenProtection, DamagedBlobsGiveAnEmptyToken) {
  test::TempDir dir;
  std::string config = dir.File("relay.ini");
  std::string hex = ProtectToken("brt_m_secret", config);
  EXPECT_EQ(UnprotectToken(hex.substr(0, hex.size() - 2), config), "");
  EXPECT_EQ(UnprotectToken("00", config), "");
  EXPECT_EQ(UnprotectToken("", config), "");
  // The last byte is covered by every platform's integrity check.
  std::string flipped = hex;
  flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
  EXPECT_EQ(UnprotectToken(flipped, config), "");
}

}  // namespace
}  // namespace relay
