// Strict and lenient UTF-8 conversions.
#include "base/utf8.h"

#include "base/errors.h"

namespace relay {

namespace {

// Decodes one sequence at s[i]; returns its length, or 0 when it is not valid UTF-8.
// With allowSurrogates, the three-byte forms of U+D800..U+DFFF are taken as well.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp, bool allowSurrogates) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80.
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (80 to BF) and F8 to FF cannot start a sequence.
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a cut sequence.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF && !allowSurrogates) return 0;
  return len;
}

}  // namespace

// The lead byte shows the length and each later byte carries six bits, so U+1F600 becomes F0 9F 98
// 80. The range is not checked here; cp must not exceed U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8Bytes(std::string_view text) { return std::string(text); }

size_t Utf8SequenceLength(std::string_view bytes, size_t i) {
  char32_t cp;
  // Position i must lie inside bytes, because DecodeOne reads the byte there before it checks any
  // length.
  return DecodeOne(bytes, i, cp, false);
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    size_t len = DecodeOne(bytes, i, cp, false);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Utf8Text(std::string_view bytes) {
  if (!IsValidUtf8(bytes))
    throw ERelayError("No mapping for the Unicode character exists in the target multi-byte code page");
  return std::string(bytes);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeOne(text, i, cp, true);
    if (len == 0) {
      cp = 0xFFFD;
      // Only one byte is skipped, so a good character right after a bad byte is kept: C3 41 gives
      // U+FFFD and "A".
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper and lower ten bits give the pair D83D DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Only a high surrogate directly followed by a low one is joined; a lone one falls through and
    // is written in its three-byte form.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string RepairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Surrogates are refused here, so the three bytes ED A0 80 become three U+FFFD.
    size_t len = Utf8SequenceLength(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace relay
