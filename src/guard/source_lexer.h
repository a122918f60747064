// The lexer's walk over Pascal text, and the lexical pieces every scan shares.
#pragma once

#include <cstddef>
#include <memory>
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

// What the walk of one file alone found: its verdict, and what it leads the compiler and the
// linker to, which the include closure over the project's other files then follows.
struct TFileJudgement {
  bool Passed = false;
  std::string Message;  // the refusal, when it did not pass
  TIncludeRefs Includes;
  TStringList LinkerRefs;
};

// Judges one Pascal file from its bytes as they arrive (an extraction's, say) exactly as the
// scan judges it read from disk in pieces, following no includes. Judgement() is false where
// only another reading of the whole file can decide (a zero byte, comments that may nest, a
// string that may be the file name of a uses or contains clause, a file over the scan's size
// limit), or the other files of the project, which an extraction may not have written yet (a
// linker directive naming an object file in a folder): the scan then reads that file itself.
// The bytes are walked each time pieceBytes more have come (where pieces end changes no
// verdict).
class TPascalBytesJudge {
public:
  // The pieces a large source is walked in, by the scan reading it as well: far larger than
  // most sources, small enough to stay in a core's cache.
  static constexpr size_t kPieceBytes = size_t(256) << 10;
  // projectFolder and fileName must outlive the judge: a large project has a judge for each of
  // thousands of sources.
  TPascalBytesJudge(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes = kPieceBytes);
  ~TPascalBytesJudge();
  TPascalBytesJudge(const TPascalBytesJudge&) = delete;
  TPascalBytesJudge& operator=(const TPascalBytesJudge&) = delete;
  void Take(const char* data, size_t size);
  // After the last Take: true with the judgement when the bytes alone decide it.
  bool Judgement(TFileJudgement& judgement);

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Walks one Pascal file, following no includes, read in pieces of pieceBytes. The names its
// include directives may stand for are added to includes, and what it gives the linker to
// linkerRefs ("l:" and a library name, or "f:" and a file name).
bool ScanPascalPieces(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes,
                      TIncludeRefs& includes, TStringList& linkerRefs, std::string& message);

}  // namespace relay
