// The only conversions between text and bytes, plus UTF-16 helpers for code that counts in it.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Text is UTF-8 in std::string. Utf8Bytes gives its bytes (no byte-order mark added) and
// never fails.
std::string Utf8Bytes(std::string_view text);

// Strict decoding: no bytes give the empty text, a leading byte-order mark stays as U+FEFF,
// and anything that is not valid UTF-8 (overlong forms, surrogates, values above U+10FFFF,
// truncated sequences) fails as a whole with ERelayError
// "No mapping for the Unicode character exists in the target multi-byte code page".
std::string Utf8Text(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// Length of the valid UTF-8 sequence that starts at bytes[i] (1 to 4), or 0 when the bytes
// there are not one (a stray byte, a cut or overlong sequence, a surrogate).
size_t Utf8SequenceLength(std::string_view bytes, size_t i);

// Lenient conversions for code that works in UTF-16 code units. Lone surrogates travel
// through UTF-8 as three-byte sequences, so a UTF-16 text survives the round trip; bytes
// that decode to nothing become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of one code point (surrogates as their three-byte forms).
void AppendUtf8(std::string& out, char32_t codePoint);

// The bytes with every byte that starts no valid UTF-8 sequence replaced by U+FFFD; valid
// text comes back unchanged. For whatever must be UTF-8 whatever it was made from: request
// bodies, log lines, the lines a job reports.
std::string RepairUtf8(std::string_view bytes);

}  // namespace relay
