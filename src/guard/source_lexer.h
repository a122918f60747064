// The lexer's walk over Pascal text, and the lexical pieces every scan shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"
#include "guard/include_lookup.h"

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

// Walks one Pascal file, following no includes, read in pieces of pieceBytes. The names its
// include directives may stand for are added to includes, and what it gives the linker to
// linkerRefs ("l:" and a library name, or "f:" and a file name).
bool ScanPascalPieces(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes,
                      TIncludeRefs& includes, TStringList& linkerRefs, std::string& message);

}  // namespace relay
