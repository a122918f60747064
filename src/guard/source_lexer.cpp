// The lexer's walk over Pascal text: strings, comments, words and directives, in one piece or in pieces of a file.
#include "guard/source_lexer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "guard/directive_rules.h"
#include "guard/linker_input.h"
#include "guard/path_rules.h"
#include "guard/scan_file.h"
#include "guard/source_scan.h"
#include "os/paths.h"

namespace relay {

std::string_view NextTokenView(std::string_view& text) {
  while (!text.empty() && IsScanBlank(text.front())) text.remove_prefix(1);
  if (text.empty()) return {};
  char quote = text.front();
  if (quote == '\'' || quote == '"') {
    size_t close = text.find(quote, 1);
    if (close == std::string_view::npos) {
      std::string_view token = text.substr(1);
      text = {};
      return token;
    }
    std::string_view token = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    return token;
  }
  size_t end = 0;
  while (end < text.size() && !IsScanBlank(text[end])) ++end;
  std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

bool HasMoreTokens(std::string_view text) {
  for (char c : text)
    if (!IsScanBlank(c)) return true;
  return false;
}

std::string NextToken(std::string& text) {
  std::string_view rest = text;
  std::string token(NextTokenView(rest));
  text = std::string(rest);
  return token;
}

namespace {

// The first of sixteen lanes of a vector compare's result that is set (each lane is all ones
// or all zeros), or 16 when none is. On a little-endian machine the lowest lane is the lowest
// byte.
template <typename TMask>
size_t FirstSetLane(const TMask& marks) {
  static_assert(sizeof(TMask) == 16, "sixteen one-byte lanes");
  uint64_t low, high;
  std::memcpy(&low, &marks, 8);
  std::memcpy(&high, reinterpret_cast<const char*>(&marks) + 8, 8);
  if (low != 0) return __builtin_ctzll(low) >> 3;
  if (high != 0) return 8 + (__builtin_ctzll(high) >> 3);
  return 16;
}

// The position of the first of the three bytes at or after from, or n. Sixteen positions a
// step, like NextClauseMark: string constants, line comments and comments that nest run for
// dozens of bytes.
size_t FindFirstOf3(const char* s, size_t from, size_t n, char a, char b, char c) {
  typedef char TChars16 __attribute__((vector_size(16)));
  size_t i = from;
  for (; i + 16 <= n; i += 16) {
    TChars16 v;
    std::memcpy(&v, s + i, 16);
    size_t lane = FirstSetLane((v == a) | (v == b) | (v == c));
    if (lane < 16) return i + lane;
  }
  while (i < n && s[i] != a && s[i] != b && s[i] != c) ++i;
  return i;
}

// Where a "{" or "(*" comment that starts at open ends: the position of its closing mark,
// or text.size(). With nesting (Free Pascal's default modes), inner comments of the same
// kind must close first; only the brackets matter then, so the walk goes from one to the next.
size_t BraceCommentEnd(std::string_view text, size_t open, bool nested) {
  if (!nested) {
    size_t close = text.find('}', open + 1);
    return close == std::string_view::npos ? text.size() : close;
  }
  const char* s = text.data();
  const size_t n = text.size();
  int64_t depth = 0;
  for (size_t i = open; i < n; i = FindFirstOf3(s, i + 1, n, '{', '}', '}')) {
    if (s[i] == '{') ++depth;
    else if (--depth == 0) return i;
  }
  return n;
}

size_t ParenCommentEnd(std::string_view text, size_t open, bool nested) {
  if (!nested) {
    size_t close = text.find("*)", open + 2);
    return close == std::string_view::npos ? text.size() : close;
  }
  const char* s = text.data();
  const size_t n = text.size();
  int64_t depth = 1;
  for (size_t i = FindFirstOf3(s, open + 2, n, '(', '*', '*'); i + 1 < n; i = FindFirstOf3(s, i, n, '(', '*', '*')) {
    if (s[i] == '(' && s[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (s[i] == '*' && s[i + 1] == ')') {
      if (--depth == 0) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return n;
}

// A name the linker is given, as a library (searched for) or as a file; the file names it
// stands for are formed once per project, as the same libraries are named in many sources.
std::string LinkerReference(const std::string& name, bool library) { return (library ? "l:" : "f:") + name; }

// A unit names the same library in each of its external routines, often hundreds of times;
// what the linker may read depends only on which names there are.
void DropRepeatedReferences(TStringList& references) {
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());
}

struct TPascalWalk {
  const std::string& ProjectFolder;
  const std::string& FileName;
  std::string& Message;
  bool Nested = false;         // comments of the same kind nest
  bool SawNesting = false;     // a comment held an opener of its own kind
  bool RawBytes = false;       // the text is the file's bytes, high bytes not yet masked
  TIncludeRefs* Includes = nullptr;    // where included names that passed are collected
  TStringList* LinkerRefs = nullptr;  // where what the linker may be given is collected
  std::shared_ptr<const std::string> IncludeLabel = {};  // the label of the last include collected
  bool* AsksForFiles = nullptr;       // set: the project's other files are not all written yet
  std::string_view Clause = {};  // "uses" or "contains" while inside one
  bool AfterIn = false;          // the last word of that clause was "in"
  // Without words the walk passes over every word, clauses included, and only marks a file
  // with a string that may be the file name after a clause's "in": such a file needs the walk
  // with words, whose verdicts may then differ.
  bool Words = true;
  bool MayNameClauseFile = false;
  // Where the last few comments walked in the text being walked start and end.
  static constexpr size_t kCommentsKept = 8;
  struct TSpan {
    size_t Start, End;
  } Comments[kCommentsKept] = {};
  size_t CommentCount = 0;  // walked in this text; the last kCommentsKept are kept
  // The text begins with the bytes kept from earlier text, which hold the last comment walked
  // with it, in Comments[0]; what lies before that comment is not seen whole.
  bool CarriesComment = false;
  size_t TextsWalked = 0;  // so far, this one included; only the walk without words reads it
};

// Records what a directive that passed makes the compiler read: the names an include may
// stand for, and the files a linker directive may hand to the linker.
void CollectDirectiveFiles(TPascalWalk& walk, std::string_view body, TJudgedDirective kind) {
  if (kind != TJudgedDirective::Include && kind != TJudgedDirective::FileList) return;
  std::string_view argument;
  std::string directive = UpperDirectiveName(body, argument);
  bool include = kind == TJudgedDirective::Include;
  bool link = directive == "L" || directive == "LINK" || directive == "LINKLIB";
  if ((!include && !link) || IsSwitchArgument(argument) || argument.front() == '%') return;
  std::string baseName = ChangeFileExt(ExtractFileName(walk.FileName), "");
  // The names as written and as Free Pascal reads the argument, which may name another file.
  const std::string read = FpcReadArgument(argument);
  TStringList names = DirectiveFileNames(argument, !include, baseName);
  if (read != argument && !read.empty())
    for (std::string& name : DirectiveFileNames(read, !include, baseName)) names.push_back(std::move(name));
  if (include && walk.Includes != nullptr) {
    std::string label = "{$" + directive + "} in " + ExtractFileName(walk.FileName);
    if (!walk.IncludeLabel || *walk.IncludeLabel != label)
      walk.IncludeLabel = std::make_shared<const std::string>(std::move(label));
    for (const std::string& name : names) walk.Includes->push_back({walk.IncludeLabel, name});
  }
  if (link && walk.LinkerRefs != nullptr) {
    for (const std::string& name : names) walk.LinkerRefs->push_back(LinkerReference(name, directive == "LINKLIB"));
  }
}

bool JudgeDirectiveText(TPascalWalk& walk, std::string_view body);

bool JudgeDirective(TPascalWalk& walk, std::string_view body) {
  TJudgedDirective kind = JudgedDirectiveKind(DirectiveNameOf(body));
  if (kind == TJudgedDirective::None) return true;
  // Right after the name a zero byte takes the next character with it, later it ends the name:
  // too many readings to judge.
  if (body.find(kZeroByteMark) != std::string_view::npos) {
    std::string_view argument;
    walk.Message = "{$" + UpperDirectiveName(body, argument) + "} in " + ExtractFileName(walk.FileName) +
                   " holds a zero byte or another control character, which the compiler reads in ways the scan "
                   "cannot follow. A job may not write one in a directive.";
    return false;
  }
  if (!JudgeDirectiveText(walk, body)) return false;
  // The names as written (raw bytes where the walk has them) find the files.
  CollectDirectiveFiles(walk, body, kind);
  return true;
}

bool JudgeDirectiveText(TPascalWalk& walk, std::string_view body) {
  if (walk.RawBytes) {
    bool high = false;
    for (char c : body) high = high || static_cast<unsigned char>(c) >= 128;
    if (high) {
      std::string masked(body);
      for (char& c : masked)
        if (static_cast<unsigned char>(c) >= 128) c = '?';
      return CheckDirective(walk.ProjectFolder, walk.FileName, masked, walk.Message, walk.AsksForFiles);
    }
  }
  return CheckDirective(walk.ProjectFolder, walk.FileName, body, walk.Message, walk.AsksForFiles);
}

bool IsWalkMark(char c) { return c == '\'' || c == '(' || c == '/' || c == '{'; }

typedef unsigned char TBytes16 __attribute__((vector_size(16)));

// The last few positions of a text one by one, from i: where a mark may be. Stopping at a lone
// "(" or "/" as well does no harm.
size_t NextMarkByteByByte(const char* s, size_t i, size_t n, bool words) {
  const auto mayStartWord = [words](char c) { return words && ((c | 0x20) == 'u' || (c | 0x20) == 'c'); };
  while (i < n && !IsWalkMark(s[i]) && !mayStartWord(s[i])) ++i;
  return i;
}

// The position of the next string or comment opener ("'", "{", "(*", "//"), or of what may
// begin a word "uses" or "cont"(ains), at or after i; the brackets of calls and the slashes
// of divisions, which are far more common, are passed over. Sixteen positions are looked at
// in one step (GCC vector extensions; no instruction set is assumed). A word is told by its
// first and fourth letters only; the few other words that match are stepped over by the walk.
size_t NextMarkOrWord(const char* s, size_t i, size_t n) {
  while (i + 19 <= n) {
    TBytes16 v0, v1, v3;
    std::memcpy(&v0, s + i, 16);
    std::memcpy(&v1, s + i + 1, 16);
    std::memcpy(&v3, s + i + 3, 16);
    // Or-ing 0x20 folds A-Z to a-z and turns no other byte into a lower-case letter.
    TBytes16 f0 = v0 | 0x20, f3 = v3 | 0x20;
    auto marks = (v0 == '\'') | (v0 == '{') | ((v0 == '(') & (v1 == '*')) | ((v0 == '/') & (v1 == '/')) |
                 ((f0 == 'u') & (f3 == 's')) | ((f0 == 'c') & (f3 == 't'));
    size_t lane = FirstSetLane(marks);
    if (lane < 16) return i + lane;
    i += 16;
  }
  return NextMarkByteByByte(s, i, n, true);
}

// The same for the walk without words, from `from`. A "(*" is found by its star, the rarer of
// its two characters, and a lone star or slash is stepped over by the walk. The last position
// is always left to the byte-by-byte loop, so that a "(" the text ends in is seen.
size_t NextMark(const char* s, const size_t from, size_t n) {
  size_t i = from;
  for (; i + 17 <= n; i += 16) {
    TBytes16 v;
    std::memcpy(&v, s + i, 16);
    const size_t lane = FirstSetLane((v == '\'') | (v == '{') | (v == '*') | (v == '/'));
    if (lane == 16) continue;
    // A "(" before the star belongs to no token yet: each token ends in a quote, a brace, a
    // bracket, a line break or a character that is no "(".
    const size_t at = i + lane;
    return s[at] == '*' && at > 0 && s[at - 1] == '(' ? at - 1 : at;
  }
  // A "(" that ends the last step is looked at again, with the star that may follow it.
  if (i > from && s[i - 1] == '(') --i;
  return NextMarkByteByByte(s, i, n, false);
}

bool IsWord(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((word[k] | 0x20) != lower[k]) return false;
  return true;
}

bool JudgeClauseName(TPascalWalk& walk, std::string_view clause, std::string_view written) {
  std::string name(written);
  for (char& ch : name)
    if (static_cast<unsigned char>(ch) >= 128) ch = '?';
  std::string label = Format("The %s clause of %s", std::string(clause).c_str(), ExtractFileName(walk.FileName).c_str());
  return CheckInsideProject(walk.ProjectFolder, ExtractFileDir(walk.FileName), name, label, walk.Message);
}

constexpr std::string_view kExternalWord = "external";

// Where the blanks that end at `end` start.
size_t BlanksBefore(std::string_view text, size_t end) {
  while (end > 0 && IsScanBlank(text[end - 1])) --end;
  return end;
}

// Whether the string literal whose blanks before it start at `end` directly follows the word
// "external", so that it names the library of an external routine.
bool FollowsExternal(std::string_view text, size_t end) {
  constexpr std::string_view kWord = kExternalWord;
  if (end < kWord.size()) return false;
  size_t start = end - kWord.size();
  if (start > 0 && (IsIdentifierChar(text[start - 1]) || text[start - 1] == '.' || text[start - 1] == '&')) return false;
  return IsWord(text.substr(start, kWord.size()), kWord);
}

// The linker opens a library named with a path, or with a leading ":", as a file of that
// name; every other name is a library the linker searches for, and its files are judged
// with the others the linker may read.
bool JudgeExternalName(TPascalWalk& walk, std::string_view written) {
  std::string name(written);
  if (IsRefusedExternalName(name)) {
    walk.Message = Format("The external clause of %s names the library \"%s\" by a path or as a file, which jobs may "
                          "not do.",
                          ExtractFileName(walk.FileName).c_str(), name.c_str());
    return false;
  }
  if (walk.LinkerRefs != nullptr) walk.LinkerRefs->push_back(LinkerReference(name, true));
  return true;
}

// Whether text may hold a comment that ends at `end` and was walked with earlier text: a
// brace or a bracket there, or a line break in the blanks after it, where a "//" comment ends.
bool MayEndEarlierComment(std::string_view text, size_t end, size_t blanksEnd) {
  if (text[end - 1] == '}' || text[end - 1] == ')') return true;
  return FindFirstOf3(text.data(), end, blanksEnd, '\n', '\r', '\n') < blanksEnd;
}

// For the walk without words: whether the string literal that opens at quote, whose blanks
// before it start at `end`, may follow a clause's "in", with blanks and comments between. Any
// word ending in "in" counts, and so does a comment the walk cannot see the start of.
bool MayFollowIn(std::string_view text, size_t quote, size_t end, const TPascalWalk& walk) {
  // Back over the comments walked last, for as long as only blanks lie between.
  const size_t kept = std::min(walk.CommentCount, TPascalWalk::kCommentsKept);
  size_t back = 0;
  for (; back < kept; ++back) {
    const TPascalWalk::TSpan& comment = walk.Comments[(walk.CommentCount - 1 - back) % TPascalWalk::kCommentsKept];
    if (end <= comment.Start || end > comment.End) break;
    quote = comment.Start;
    end = BlanksBefore(text, quote);
  }
  if (back == TPascalWalk::kCommentsKept) return true;
  // What lies before the text is not seen, nor what comes before the comment it carries.
  if (end < 2) return walk.TextsWalked > 1;
  if (back == kept && walk.CarriesComment && MayEndEarlierComment(text, end, quote)) return true;
  return (text[end - 1] | 0x20) == 'n' && (text[end - 2] | 0x20) == 'i';
}

// The last comment walked in the text, if any.
const TPascalWalk::TSpan* LastComment(const TPascalWalk& walk) {
  return walk.CommentCount > 0 ? &walk.Comments[(walk.CommentCount - 1) % TPascalWalk::kCommentsKept] : nullptr;
}

constexpr size_t kRefused = std::string_view::npos;       // a reference was refused
constexpr size_t kMoreText = std::string_view::npos - 1;  // the token may go on past the text

// The token walks below start at a token's first character and return where the next one
// may start, kRefused, or kMoreText when atEnd is false and the text ends before the token
// does.

size_t WalkString(std::string_view text, size_t i, bool atEnd, TPascalWalk& walk) {
  // Free Pascal ends a line at CR as well as at LF.
  size_t j = FindFirstOf3(text.data(), i + 1, text.size(), '\'', '\n', '\r');
  if (j == text.size() && !atEnd) return kMoreText;
  std::string_view literal = text.substr(i + 1, j - i - 1);
  const size_t blanks = BlanksBefore(text, i);
  if (walk.AfterIn && !JudgeClauseName(walk, walk.Clause, literal)) return kRefused;
  if (!walk.Words && !walk.MayNameClauseFile) walk.MayNameClauseFile = MayFollowIn(text, i, blanks, walk);
  if (FollowsExternal(text, blanks) && !JudgeExternalName(walk, literal)) return kRefused;
  walk.AfterIn = false;
  return j + 1;
}

size_t WalkBraceComment(std::string_view text, size_t i, bool atEnd, TPascalWalk& walk) {
  const size_t n = text.size();
  if (i + 1 == n && !atEnd) return kMoreText;
  bool directive = i + 1 < n && text[i + 1] == '$';
  // Where comments nest, a directive's text runs to its own closing brace as well.
  size_t close = BraceCommentEnd(text, i, walk.Nested);
  if (close == n && !atEnd) return kMoreText;
  if (!walk.Nested && std::memchr(text.data() + i + 1, '{', close - i - 1) != nullptr) walk.SawNesting = true;
  if (directive && !JudgeDirective(walk, text.substr(i + 2, close - i - 2))) return kRefused;
  return close + 1;
}

// Where Free Pascal's reading of a judged directive's argument ends in a "(*$" comment: at a
// "*)" whose star it reaches on its own. It reads a star together with the character after
// it, so the ")" of "**)" ends nothing there.
size_t ParenDirectiveEnd(std::string_view text, size_t open) {
  for (size_t i = open + 3; i < text.size(); ++i) {
    if (text[i] != '*') continue;
    if (i + 1 < text.size() && text[i + 1] == ')') return i;
    ++i;
  }
  return text.size();
}

// A "(" that opens no comment is a plain character (WalkOther).
size_t WalkParenComment(std::string_view text, size_t i, bool atEnd, TPascalWalk& walk) {
  const size_t n = text.size();
  if (i + 2 >= n && !atEnd) return kMoreText;
  bool directive = i + 2 < n && text[i + 2] == '$';
  size_t close = ParenCommentEnd(text, i, walk.Nested && !directive);
  if (directive && JudgedDirectiveKind(DirectiveNameOf(text.substr(i + 3, close - i - 3))) != TJudgedDirective::None)
    close = ParenDirectiveEnd(text, i);
  if (close == n && !atEnd) return kMoreText;
  if (directive) {
    size_t start = i + 3;
    if (!JudgeDirective(walk, text.substr(start, close - start))) return kRefused;
  } else if (!walk.Nested && text.substr(i + 2, close - i - 2).find("(*") != std::string_view::npos) {
    walk.SawNesting = true;
  }
  return close + 2;
}

// A "//" comment ends after the first CR or LF (Free Pascal ends it at either).
size_t WalkLineComment(std::string_view text, size_t i, bool atEnd) {
  size_t eol = FindFirstOf3(text.data(), i + 2, text.size(), '\n', '\r', '\n');
  if (eol < text.size()) return eol + 1;
  return atEnd ? eol : kMoreText;
}

// A word starts or ends a uses or contains clause, or is its "in".
size_t WalkWord(std::string_view text, size_t i, bool atEnd, TPascalWalk& walk) {
  const size_t n = text.size();
  const char* s = text.data();
  char c = s[i];
  size_t j = i;
  while (j < n && IsIdentifierChar(s[j])) ++j;
  if (j == n && !atEnd) return kMoreText;
  // A letter in the middle of a word starts no word: the whole word is stepped over.
  bool wordStart = i == 0 || !IsIdentifierChar(s[i - 1]);
  std::string_view word = text.substr(i, j - i);
  // "&uses" and "x.uses" are identifiers, not the reserved word.
  bool plain = wordStart && !(c >= '0' && c <= '9') && (i == 0 || (s[i - 1] != '.' && s[i - 1] != '&'));
  if (walk.Clause.empty()) {
    if (plain && IsWord(word, "uses")) walk.Clause = "uses";
    else if (plain && IsWord(word, "contains")) walk.Clause = "contains";
  } else {
    walk.AfterIn = plain && IsWord(word, "in");
  }
  return j;
}

size_t WalkOther(char c, size_t i, TPascalWalk& walk) {
  if (c == ';') walk.Clause = {};
  if (!IsScanBlank(c)) walk.AfterIn = false;
  return i + 1;
}

// One pass over a source: strings, comments and directives, and the clauses
// "uses U in 'file'" and "contains U in 'file'", which make the compiler read that file
// though no directive names it; the name after every "in" of such a clause is judged, up to
// the clause's ";".
// The text may be one piece of a file: the walk goes on from `from` with the clause it was in,
// and, unless atEnd, stops at the first token that may go on past the text, returning where
// that token starts; otherwise it returns text.size(). kRefused when a reference is refused.
size_t WalkPascal(std::string_view text, size_t from, bool atEnd, TPascalWalk& walk) {
  const size_t n = text.size();
  const char* s = text.data();
  size_t i = from;
  ++walk.TextsWalked;
  walk.CommentCount = walk.CarriesComment ? 1 : 0;
  for (;;) {
    if (!walk.Words) i = NextMark(s, i, n);
    else if (walk.Clause.empty()) i = NextMarkOrWord(s, i, n);
    if (i >= n) return n;
    char c = s[i];
    size_t next;
    const bool parenComment = c == '(' && i + 1 < n && s[i + 1] == '*';
    const bool lineComment = c == '/' && i + 1 < n && s[i + 1] == '/';
    if (c == '\'') next = WalkString(text, i, atEnd, walk);
    else if (c == '{') next = WalkBraceComment(text, i, atEnd, walk);
    else if ((c == '(' || c == '/') && i + 1 == n && !atEnd) next = kMoreText;
    else if (parenComment) next = WalkParenComment(text, i, atEnd, walk);
    else if (lineComment) next = WalkLineComment(text, i, atEnd);
    else if (IsIdentifierChar(c)) next = WalkWord(text, i, atEnd, walk);
    else next = WalkOther(c, i, walk);
    if (next == kRefused) return kRefused;
    if (next == kMoreText) return i;
    // For the look back from a string of the walk without words.
    if (c == '{' || parenComment || lineComment) walk.Comments[walk.CommentCount++ % TPascalWalk::kCommentsKept] = {i, next};
    i = next;
  }
}

enum class TWalkOutcome { Passed, Refused, ZeroByte };

// One walk of a whole text already in memory.
TWalkOutcome WalkPascalText(TPascalWalk& walk, std::string_view text) {
  walk.Clause = {};
  walk.AfterIn = false;
  return WalkPascal(text, 0, true, walk) == kRefused ? TWalkOutcome::Refused : TWalkOutcome::Passed;
}

// Free Pascal's own modes nest comments, so "{ { } '...}" hides a directive from a
// non-nesting reader behind what looks like a string. A file with such comments is read both
// ways, and refused if either reading finds a refused reference. walkOnce walks the whole
// file or text once, from its start.
template <typename TWalkOnce>
TWalkOutcome WalkFlatThenNested(TPascalWalk& walk, const TWalkOnce& walkOnce) {
  TWalkOutcome outcome = walkOnce();
  if (outcome != TWalkOutcome::Passed || !walk.SawNesting) return outcome;
  walk.Nested = true;
  return walkOnce();
}

// Where the bytes kept for the walk of the next piece start: a walk looks back from a token
// over blanks, then at the word "external" and the character before it.
size_t LookbehindStart(std::string_view text, size_t resume) {
  const size_t p = BlanksBefore(text, resume);
  constexpr size_t kLookbehind = kExternalWord.size() + 1;
  return p > kLookbehind ? p - kLookbehind : 0;
}

// Whether what is left of the file holds a zero byte; reads it into buffer, whose bytes are
// no longer needed.
bool RemainderHoldsZeroByte(TScanFileReader& file, TScanBuffer& buffer, size_t pieceBytes) {
  while (!file.AtEnd()) {
    size_t got = file.Read(buffer.Data(), std::min(buffer.Size(), pieceBytes));
    if (std::memchr(buffer.Data(), 0, got) != nullptr) return true;
  }
  return false;
}

// Walks a file in pieces of at most pieceBytes, so that a large source needs a buffer of about
// one piece: a string, comment or word that a piece ends in the middle of is walked with the
// next piece, together with the few bytes before it that the walk looks back at. In the Bytes
// form, a zero byte anywhere in the file gives ZeroByte: the file must be walked in the other
// forms.
TWalkOutcome WalkPascalFile(TPascalWalk& walk, TWalkText form, size_t pieceBytes, TScanBuffer& buffer) {
  TScanFileReader file(walk.FileName);
  walk.Clause = {};
  walk.AfterIn = false;
  pieceBytes = std::max<size_t>(pieceBytes, 1);
  size_t kept = 0, resume = 0;
  for (;;) {
    uint64_t left = file.Size() - std::min(file.Size(), file.BytesRead());
    // One byte more than is left, so that the end is seen without a further read; a file that
    // grew since it was opened is read on in whole pieces.
    size_t want = left == 0 ? pieceBytes : static_cast<size_t>(std::min<uint64_t>(pieceBytes, left + 1));
    buffer.EnsureSize(kept + want, kept);
    size_t got = file.Read(buffer.Data() + kept, want);
    if (form == TWalkText::Bytes && std::memchr(buffer.Data() + kept, 0, got) != nullptr) return TWalkOutcome::ZeroByte;
    std::string_view text(buffer.Data(), kept + ToWalkText(form, buffer.Data() + kept, got));
    size_t stop = WalkPascal(text, resume, file.AtEnd(), walk);
    if (stop == kRefused) {
      bool zero = form == TWalkText::Bytes && RemainderHoldsZeroByte(file, buffer, pieceBytes);
      return zero ? TWalkOutcome::ZeroByte : TWalkOutcome::Refused;
    }
    if (file.AtEnd()) return TWalkOutcome::Passed;
    size_t from = LookbehindStart(text, stop);
    kept = text.size() - from;
    std::memmove(buffer.Data(), buffer.Data() + from, kept);
    resume = stop - from;
  }
}

}  // namespace

struct TPascalBytesJudge::TState {
  TState(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes)
      : Walk{projectFolder, fileName, Message}, PieceBytes(std::max<size_t>(pieceBytes, 1)) {
    Walk.Includes = &Includes;
    Walk.LinkerRefs = &LinkerRefs;
    Walk.RawBytes = true;
    Walk.AsksForFiles = &AsksForFiles;
    // Clauses that name files are rare, and the walk without words is much the faster one.
    Walk.Words = false;
  }

  // Whether the walk that stopped at stop goes on: not once it refused, nor once the file
  // needs the walk with words, which its bytes are gone for.
  bool WalkGoesOn(size_t stop) {
    if (Walk.MayNameClauseFile) Phase = TPhase::Undecided;
    else if (stop == kRefused) Phase = TPhase::Refused;
    return Phase == TPhase::Walking;
  }

  // Walks text, the bytes held or new bytes when none are held; unless atEnd, keeps the token
  // the text ends in (with what the walk looks back at) for the next bytes, as WalkPascalFile
  // keeps it for the next piece.
  void WalkText(std::string_view text, bool atEnd) {
    size_t stop = WalkPascal(text, Resume, atEnd, Walk);
    if (!WalkGoesOn(stop)) return;
    if (atEnd) {
      Phase = TPhase::Passed;
      return;
    }
    KeepFrom(text, stop);
  }

  // Where the bytes the next walk needs of text start, which ended before the token at stop
  // did: that token with the bytes the walk looks back at from it, and when those reach into
  // the last comment, that comment with the bytes before it as well.
  size_t KeepStart(std::string_view text, size_t stop) const {
    const size_t from = LookbehindStart(text, stop);
    const TPascalWalk::TSpan* last = LastComment(Walk);
    return last != nullptr && last->End > from ? std::min(from, LookbehindStart(text, last->Start)) : from;
  }

  // The walk of the text that starts at `from` of this one carries the last comment, if it is
  // there.
  void CarryComment(size_t from) {
    const TPascalWalk::TSpan* last = LastComment(Walk);
    Walk.CarriesComment = last != nullptr && last->End > from;
    if (Walk.CarriesComment) Walk.Comments[0] = {last->Start - from, last->End - from};
  }

  // Holds what the next walk needs of text (see KeepStart).
  void KeepFrom(std::string_view text, size_t stop) {
    const size_t from = KeepStart(text, stop);
    CarryComment(from);
    Kept = text.size() - from;
    if (text.data() != Buffer.Get().Data()) Buffer.Get().EnsureSize(Kept, 0);
    std::memmove(Buffer.Get().Data(), text.data() + from, Kept);
    Held = Kept;
    Resume = stop - from;
  }

  std::string_view HeldText() { return std::string_view(Buffer.Get().Data(), Held); }

  void Hold(const char* data, size_t size) {
    Buffer.Get().EnsureSize(Held + size, Held);
    std::memcpy(Buffer.Get().Data() + Held, data, size);
    Held += size;
  }

  // New bytes after held ones: the held token is walked with the first few of them, and where
  // the walk then goes on from lies wholly in the new bytes, they are walked where they are.
  // Otherwise (a token that goes on for long) they are held, and walked once a piece is there.
  void TakeAfterHeld(const char* data, size_t size) {
    constexpr size_t kJoinedBytes = 4096;
    const size_t start = Held;
    const size_t joined = std::min(size, kJoinedBytes);
    Hold(data, joined);
    if (joined < size) {
      const size_t stop = WalkPascal(HeldText(), Resume, false, Walk);
      if (!WalkGoesOn(stop)) return;
      if (KeepStart(HeldText(), stop) >= start) {
        Resume = stop - start;
        CarryComment(start);
        Held = 0;
        return WalkText(std::string_view(data, size), false);
      }
      KeepFrom(HeldText(), stop);
      Hold(data + joined, size - joined);
    }
    if (Held - Kept >= PieceBytes) WalkText(HeldText(), false);
  }

  enum class TPhase { Walking, Refused, Passed, Undecided };
  std::string Message;
  TIncludeRefs Includes;
  TStringList LinkerRefs;
  TPascalWalk Walk;
  TFileScanBuffer Buffer;
  size_t PieceBytes;
  size_t Held = 0;    // bytes in the buffer
  size_t Kept = 0;    // of those, the ones kept from the last walk
  size_t Resume = 0;  // where the next walk goes on
  uint64_t Total = 0;
  TPhase Phase = TPhase::Walking;
  bool AsksForFiles = false;  // a verdict waits for the files the zip has not written yet
};

TPascalBytesJudge::TPascalBytesJudge(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes)
    : FState(std::make_unique<TState>(projectFolder, fileName, pieceBytes)) {}

TPascalBytesJudge::~TPascalBytesJudge() = default;

void TPascalBytesJudge::Take(const char* data, size_t size) {
  TState& s = *FState;
  s.Total += size;
  if (s.Phase == TState::TPhase::Undecided) return;
  // A zero byte anywhere asks for the other readings of the whole file, even after a refusal.
  if (s.Total > kMaxScannedFileBytes || std::memchr(data, 0, size) != nullptr) {
    s.Phase = TState::TPhase::Undecided;
    return;
  }
  if (s.Phase != TState::TPhase::Walking) return;
  // Bytes are walked where they arrive whenever they can be: only the token they end in is
  // copied, so a judge needs little more memory than that token.
  if (s.Held == 0) return s.WalkText(std::string_view(data, size), false);
  s.TakeAfterHeld(data, size);
}

bool TPascalBytesJudge::Judgement(TFileJudgement& judgement) {
  TState& s = *FState;
  if (s.Phase == TState::TPhase::Walking) s.WalkText(s.HeldText(), true);
  if (s.Phase == TState::TPhase::Undecided) return false;
  // A file whose comments may nest is walked once more with nesting, which its bytes are gone for.
  if (s.Phase == TState::TPhase::Passed && s.Walk.SawNesting) return false;
  // A verdict that asked for another file of the project is the scan's, once all are there.
  if (s.AsksForFiles) return false;
  judgement.Passed = s.Phase == TState::TPhase::Passed;
  judgement.Message = std::move(s.Message);
  judgement.Includes = std::move(s.Includes);
  DropRepeatedReferences(s.LinkerRefs);
  judgement.LinkerRefs = std::move(s.LinkerRefs);
  return true;
}

bool ScanPascalPieces(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes,
                      TIncludeRefs& includes, TStringList& linkerRefs, std::string& message) {
  TFileScanBuffer fileBuffer;
  auto walkFile = [&](TPascalWalk& walk, TWalkText form) {
    return WalkFlatThenNested(walk, [&] { return WalkPascalFile(walk, form, pieceBytes, fileBuffer.Get()); });
  };
  // Without zero bytes the scan text differs from the bytes only where a byte is 128 or more,
  // and no such byte is a character the walk looks for; so the walk reads the bytes as they
  // are and only a directive's body is masked before it is judged.
  TPascalWalk walk{projectFolder, fileName, message};
  walk.Includes = &includes;
  walk.LinkerRefs = &linkerRefs;
  walk.RawBytes = true;
  TWalkOutcome outcome = walkFile(walk, TWalkText::Bytes);
  DropRepeatedReferences(linkerRefs);
  if (outcome != TWalkOutcome::ZeroByte) return outcome == TWalkOutcome::Passed;
  // Free Pascal reads a zero byte as a blank, the Delphi compiler reads UTF-16 text, whose
  // zero bytes vanish in the scan text; a file holding zero bytes is walked both ways.
  includes.clear();
  linkerRefs.clear();
  message.clear();
  TPascalWalk blanked{projectFolder, fileName, message};
  blanked.Includes = &includes;
  blanked.LinkerRefs = &linkerRefs;
  if (walkFile(blanked, TWalkText::Blanked) != TWalkOutcome::Passed) return false;
  DropRepeatedReferences(linkerRefs);
  TPascalWalk dropped{projectFolder, fileName, message};
  return walkFile(dropped, TWalkText::Dropped) == TWalkOutcome::Passed;
}

bool ScanPascalText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                    std::string& message) {
  message.clear();
  TPascalWalk walk{projectFolder, fileName, message};
  return WalkFlatThenNested(walk, [&] { return WalkPascalText(walk, text); }) == TWalkOutcome::Passed;
}

bool ScanPascalFileInPieces(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes,
                            std::string& message) {
  message.clear();
  TIncludeRefs includes;
  TStringList linkerRefs;
  return ScanPascalPieces(projectFolder, fileName, pieceBytes, includes, linkerRefs, message);
}

}  // namespace relay
