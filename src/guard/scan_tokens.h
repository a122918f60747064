// The small lexical pieces every scan shares: blanks, names, and the compilers' tokens.
#pragma once

#include <string_view>

namespace relay {

// A blank as the compilers skip it: space and every control character (NUL included).
inline bool IsScanBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
// A letter, digit or underscore: what a Pascal or C identifier is made of.
inline bool IsIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Takes the next token off the front of text: blanks skipped, then a quoted string (without
// its quotes; to the end when it is not closed) or a run of characters up to the next blank.
// Empty when nothing is left.
std::string_view NextTokenView(std::string_view& text);
// Whether anything but blanks is left.
bool HasMoreTokens(std::string_view text);

}  // namespace relay
