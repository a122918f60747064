// Hex storage of the protected token and the rules around the platform's protection.
#include "config/token_protect.h"

#include "base/errors.h"
#include "base/utf8.h"
#include "config/settings.h"

namespace relay {

namespace {
int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

std::string BytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char b : bytes) {
    auto v = static_cast<unsigned char>(b);
    hex += kDigits[v >> 4];
    hex += kDigits[v & 0x0F];
  }
  return hex;
}

std::string HexToBytes(std::string_view text) {
  // Pairs are counted in UTF-16 code units, so a damaged value with letters beyond ASCII is
  // quoted whole in the message rather than cut inside a character.
  std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() / 2);
  for (size_t i = 0; i + 1 < units.size(); i += 2) {
    int hi = HexDigitValue(units[i]), lo = HexDigitValue(units[i + 1]);
    if (hi < 0 || lo < 0)
      throw ERelayError("'$" + Utf16ToUtf8(units.substr(i, 2)) + "' is not a valid integer value");
    bytes += static_cast<char>((hi << 4) | lo);
  }
  return bytes;
}

std::string ProtectToken(const std::string& token, const std::string& configFile) {
  std::string blob;
  if (!ProtectBytes(Utf8Bytes(token), configFile, blob))
    throw ERelayError("Could not encrypt the token for this Windows user");
  return BytesToHex(blob);
}

std::string UnprotectToken(const std::string& hex, const std::string& configFile) {
  std::string blob = HexToBytes(hex);
  if (blob.empty()) return std::string();
  std::string plain;
  if (!UnprotectBytes(blob, configFile, plain)) return std::string();
  return Utf8Text(plain);
}

}  // namespace relay
