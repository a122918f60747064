// Judges the directives of Pascal sources and the statements of resource scripts.
#include "guard/source_scan.h"

#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "base/files.h"
#include "base/paths.h"
#include "guard/path_rules.h"
#include "guard/scan_file.h"

namespace relay {

const char* const AllowedEnvironmentNames[10] = {"DATE",       "TIME",      "FILE",        "LINE",         "LINENUM",
                                                 "FPCVERSION", "FPCTARGET", "FPCTARGETOS", "FPCTARGETCPU", "CURRENTROUTINE"};

namespace {

// Turns the first used bytes of buffer into scan text in place and returns it.
std::string_view MakeScanText(std::string& buffer, size_t used) {
  char* p = buffer.data();
  size_t in = 0, out = 0;
  // Plain ASCII needs no change: eight bytes at a time are moved (or, before the first change,
  // left where they are); only a group holding a zero or a high byte is done byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  while (in + 8 <= used) {
    uint64_t w;
    std::memcpy(&w, p + in, 8);
    if ((((w - kOnes) | w) & kHighs) == 0) {
      if (out != in) std::memcpy(p + out, &w, 8);
      in += 8;
      out += 8;
      continue;
    }
    for (size_t end = in + 8; in < end; ++in) {
      unsigned char c = static_cast<unsigned char>(p[in]);
      if (c != 0) p[out++] = c < 128 ? static_cast<char>(c) : '?';
    }
  }
  for (; in < used; ++in) {
    unsigned char c = static_cast<unsigned char>(p[in]);
    if (c != 0) p[out++] = c < 128 ? static_cast<char>(c) : '?';
  }
  return std::string_view(p, out);
}

std::string_view ReadScanInto(const std::string& fileName, std::string& buffer) {
  return MakeScanText(buffer, ReadFileInto(fileName, buffer));
}

// One reused buffer per thread; one very large file does not keep its memory afterwards.
std::string& ScanBuffer() {
  thread_local std::string buffer;
  constexpr size_t kKeepAtMost = size_t(64) << 20;
  if (buffer.size() > kKeepAtMost) std::string().swap(buffer);
  return buffer;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view NextTokenView(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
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
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

// Whether any token is left. An empty quoted token ("" or '') does not end the list: a name
// written after one would otherwise reach the compiler unexamined.
bool HasMoreTokens(std::string_view text) {
  for (char c : text)
    if (!IsBlank(c)) return true;
  return false;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

bool IsAllowedEnvironmentName(std::string_view name) {
  for (const char* allowed : AllowedEnvironmentNames)
    if (name == allowed) return true;
  return false;
}

bool CheckIncludeArgument(const std::string& projectFolder, const std::string& baseFolder, std::string_view argument,
                          const std::string& label, std::string& message) {
  if (argument.front() == '%') {
    std::string name;
    for (char c : argument)
      if (c != '%') name += AsciiUpperChar(c);
    if (IsAllowedEnvironmentName(name)) return true;
    message = label + " reads a value from this machine's environment, which jobs may not do.";
    return false;
  }
  std::string_view rest = argument;
  return CheckInsideProject(projectFolder, baseFolder, std::string(NextTokenView(rest)), label, message);
}

bool CheckFileListArgument(const std::string& projectFolder, const std::string& fileName, const std::string& baseFolder,
                           std::string_view name, std::string_view argument, const std::string& label,
                           std::string& message) {
  std::string baseName = ChangeFileExt(ExtractFileName(fileName), "");
  while (HasMoreTokens(argument)) {
    std::string token = ReplaceAll(NextTokenView(argument), "*", baseName);
    if (token.empty()) continue;
    if (name == "LINKLIB" && token.find('/') == std::string::npos && token.find('\\') == std::string::npos) continue;
    if (!CheckInsideProject(projectFolder, baseFolder, token, label, message)) return false;
  }
  return true;
}

bool CheckPathListArgument(const std::string& projectFolder, const std::string& baseFolder, std::string_view argument,
                           const std::string& label, std::string& message) {
  for (const std::string& piece : SplitString(argument, ';')) {
    std::string item = Trim(piece);
    if (item.empty()) continue;
    if (!CheckInsideProject(projectFolder, baseFolder, item, label, message)) return false;
  }
  return true;
}

// Where a "{" or "(*" comment that starts at open ends: the position of its closing mark,
// or text.size(). With nesting (Free Pascal's default modes), inner comments of the same
// kind must close first.
size_t BraceCommentEnd(std::string_view text, size_t open, bool nested) {
  if (!nested) {
    size_t close = text.find('}', open + 1);
    return close == std::string_view::npos ? text.size() : close;
  }
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    else if (text[i] == '}' && --depth == 0) return i;
  }
  return text.size();
}

size_t ParenCommentEnd(std::string_view text, size_t open, bool nested) {
  if (!nested) {
    size_t close = text.find("*)", open + 2);
    return close == std::string_view::npos ? text.size() : close;
  }
  int depth = 1;
  for (size_t i = open + 2; i + 1 < text.size(); ++i) {
    if (text[i] == '(' && text[i + 1] == '*') {
      ++depth;
      ++i;
    } else if (text[i] == '*' && text[i + 1] == ')') {
      if (--depth == 0) return i;
      ++i;
    }
  }
  return text.size();
}

struct TPascalWalk {
  const std::string& ProjectFolder;
  const std::string& FileName;
  std::string& Message;
  bool Nested = false;         // comments of the same kind nest
  bool SawNesting = false;     // a comment held an opener of its own kind
  bool RawBytes = false;       // the text is the file's bytes, high bytes not yet masked
  TStringList* Includes = nullptr;  // where included names that passed are collected
};

// The file name an include directive names, when it names one: "{$I name}" but not the
// switches, an empty argument or a compile-time value.
bool IncludedName(std::string_view body, std::string& name) {
  size_t nameEnd = 0;
  while (nameEnd < body.size() && IsNameChar(body[nameEnd])) ++nameEnd;
  std::string directive = AsciiUpper(body.substr(0, nameEnd));
  if (directive != "I" && directive != "INCLUDE") return false;
  std::string_view argument = TrimView(body.substr(nameEnd));
  if (argument.empty() || argument.front() == '+' || argument.front() == '-' || argument.front() == '%') return false;
  name = std::string(NextTokenView(argument));
  return !name.empty();
}

bool JudgeDirectiveText(TPascalWalk& walk, std::string_view body);

bool JudgeDirective(TPascalWalk& walk, std::string_view body) {
  if (!JudgeDirectiveText(walk, body)) return false;
  // The name as written (raw bytes where the walk has them) finds the included file.
  std::string name;
  if (walk.Includes != nullptr && IncludedName(body, name)) walk.Includes->push_back(name);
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
      return CheckDirective(walk.ProjectFolder, walk.FileName, masked, walk.Message);
    }
  }
  return CheckDirective(walk.ProjectFolder, walk.FileName, body, walk.Message);
}

bool IsWalkMark(char c) { return c == '\'' || c == '(' || c == '/' || c == '{'; }

bool IsIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The position of the next character that can start a string or a comment, or of a word
// "uses" or "cont"(ains), at or after i. Sixteen positions are looked at in one step (GCC
// vector extensions; no instruction set is assumed), the letters of a word at four offsets.
size_t NextClauseMark(const char* s, size_t i, size_t n) {
  typedef unsigned char TBytes16 __attribute__((vector_size(16)));
  while (i + 19 <= n) {
    TBytes16 v0, v1, v2, v3;
    std::memcpy(&v0, s + i, 16);
    std::memcpy(&v1, s + i + 1, 16);
    std::memcpy(&v2, s + i + 2, 16);
    std::memcpy(&v3, s + i + 3, 16);
    // Or-ing 0x20 folds A-Z to a-z and turns no other byte into a lower-case letter.
    TBytes16 f0 = v0 | 0x20, f1 = v1 | 0x20, f2 = v2 | 0x20, f3 = v3 | 0x20;
    auto marks = (v0 == '\'') | (v0 == '(') | (v0 == '/') | (v0 == '{') |
                 ((f0 == 'u') & (f1 == 's') & (f2 == 'e') & (f3 == 's')) |
                 ((f0 == 'c') & (f1 == 'o') & (f2 == 'n') & (f3 == 't'));
    uint64_t low, high;
    std::memcpy(&low, &marks, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&marks) + 8, 8);
    // Each lane is all ones or all zeros; on a little-endian machine the lowest lane is the
    // lowest byte.
    if (low != 0) return i + (__builtin_ctzll(low) >> 3);
    if (high != 0) return i + 8 + (__builtin_ctzll(high) >> 3);
    i += 16;
  }
  while (i < n && !IsWalkMark(s[i]) && (s[i] | 0x20) != 'u' && (s[i] | 0x20) != 'c') ++i;
  return i;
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

// One pass over a source: strings, comments and directives, and the clauses
// "uses U in 'file'" and "contains U in 'file'", which make the compiler read that file
// though no directive names it; the name after every "in" of such a clause is judged, up to
// the clause's ";".
bool WalkPascal(std::string_view text, TPascalWalk& walk) {
  const size_t n = text.size();
  const char* s = text.data();
  std::string_view clause;  // "uses" or "contains" while inside one
  bool afterIn = false;
  size_t i = 0;
  for (;;) {
    if (clause.empty()) i = NextClauseMark(s, i, n);
    if (i >= n) break;
    char c = s[i];
    if (c == '\'') {
      size_t j = i + 1;
      while (j < n && s[j] != '\'' && s[j] != '\n') ++j;
      if (afterIn && !JudgeClauseName(walk, clause, text.substr(i + 1, std::min(j, n) - i - 1))) return false;
      afterIn = false;
      i = j + 1;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      const void* lf = std::memchr(s + i + 2, '\n', n - i - 2);
      i = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) + 1 : n;
    } else if (c == '{') {
      bool directive = i + 1 < n && s[i + 1] == '$';
      size_t close = directive ? BraceCommentEnd(text, i, false) : BraceCommentEnd(text, i, walk.Nested);
      if (directive) {
        if (!JudgeDirective(walk, text.substr(i + 2, close - i - 2))) return false;
      } else if (!walk.Nested && std::memchr(s + i + 1, '{', close - i - 1) != nullptr) {
        walk.SawNesting = true;
      }
      i = close + 1;
    } else if (c == '(' && i + 1 < n && s[i + 1] == '*') {
      bool directive = i + 2 < n && s[i + 2] == '$';
      size_t close = ParenCommentEnd(text, i, walk.Nested && !directive);
      if (directive) {
        size_t start = i + 3;
        if (!JudgeDirective(walk, text.substr(start, close - start))) return false;
      } else if (!walk.Nested && text.substr(i + 2, close - i - 2).find("(*") != std::string_view::npos) {
        walk.SawNesting = true;
      }
      i = close + 2;
    } else if (IsIdentifierChar(c)) {
      // A letter in the middle of a word starts no word: the whole word is stepped over.
      bool wordStart = i == 0 || !IsIdentifierChar(s[i - 1]);
      size_t j = i;
      while (j < n && IsIdentifierChar(s[j])) ++j;
      std::string_view word = text.substr(i, j - i);
      // "&uses" and "x.uses" are identifiers, not the reserved word.
      bool plain = wordStart && !(c >= '0' && c <= '9') && (i == 0 || (s[i - 1] != '.' && s[i - 1] != '&'));
      if (clause.empty()) {
        if (plain && IsWord(word, "uses")) clause = "uses";
        else if (plain && IsWord(word, "contains")) clause = "contains";
      } else {
        afterIn = plain && IsWord(word, "in");
      }
      i = j;
    } else {
      if (c == ';') clause = {};
      if (!IsBlank(c)) afterIn = false;
      ++i;
    }
  }
  return true;
}

}  // namespace

std::string ReadScanText(const std::string& fileName) {
  std::string text;
  ReadScanText(fileName, text);
  return text;
}

void ReadScanText(const std::string& fileName, std::string& text) {
  std::string_view view = ReadScanInto(fileName, text);
  text.resize(view.size());
}

std::string NextToken(std::string& text) {
  std::string_view rest = text;
  std::string token(NextTokenView(rest));
  text = std::string(rest);
  return token;
}

bool CheckDirective(const std::string& projectFolder, const std::string& fileName, std::string_view body,
                    std::string& message) {
  message.clear();
  size_t nameEnd = 0;
  while (nameEnd < body.size() && IsNameChar(body[nameEnd])) ++nameEnd;
  std::string name = AsciiUpper(body.substr(0, nameEnd));
  // With macros on, a define's text is read again where the macro is used, so a directive
  // inside it would be judged nowhere else.
  if ((name == "DEFINE" || name == "DEFINEC") &&
      (body.find("{$") != std::string_view::npos || body.find("(*$") != std::string_view::npos)) {
    message = Format("{$%s} in %s", name.c_str(), ExtractFileName(fileName).c_str()) +
              " defines a macro that holds a compiler directive, which jobs may not do.";
    return false;
  }
  bool include = IsOneOf(name, {"I", "INCLUDE"});
  bool fileList = IsOneOf(name, {"R", "RESOURCE", "L", "LINK", "LINKLIB"});
  bool pathList = IsOneOf(name, {"INCLUDEPATH", "UNITPATH", "OBJECTPATH", "LIBRARYPATH"});
  if (!include && !fileList && !pathList) return true;

  std::string_view argument = TrimView(body.substr(nameEnd));
  std::string label = Format("{$%s} in %s", name.c_str(), ExtractFileName(fileName).c_str());
  std::string baseFolder = ExtractFileDir(fileName);
  if (pathList) return CheckPathListArgument(projectFolder, baseFolder, argument, label, message);
  // "+" and "-" are the I/O-checking, range-checking and local-symbols switches.
  if (argument.empty() || argument.front() == '+' || argument.front() == '-') return true;
  if (include) return CheckIncludeArgument(projectFolder, baseFolder, argument, label, message);
  return CheckFileListArgument(projectFolder, fileName, baseFolder, name, argument, label, message);
}

namespace {

bool WalkPascalBothWays(TPascalWalk& walk, std::string_view text) {
  if (!WalkPascal(text, walk)) return false;
  // Free Pascal's own modes nest comments, so "{ { } '...}" hides a directive from a
  // non-nesting reader behind what looks like a string. A file with such comments is read
  // both ways, and refused if either reading finds a refused reference.
  if (!walk.SawNesting) return true;
  walk.Nested = true;
  return WalkPascal(text, walk);
}

}  // namespace

bool ScanPascalText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                    std::string& message) {
  message.clear();
  TPascalWalk walk{projectFolder, fileName, message};
  return WalkPascalBothWays(walk, text);
}

bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  TIncludeTracker tracker;
  return ScanPascalSource(projectFolder, fileName, tracker, message);
}

namespace {

bool ScanResourceTextCollecting(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                                TStringList* includes, std::string& message) {
  message.clear();
  std::string label = "Resource script " + ExtractFileName(fileName);
  std::string baseFolder = ExtractFileDir(fileName);
  size_t pos = 0;
  std::string line;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    for (char& c : line)
      if (c == '<' || c == '>') c = ' ';
    std::string_view rest = line;
    bool firstToken = true, includeLine = false;
    while (HasMoreTokens(rest)) {
      std::string_view token = NextTokenView(rest);
      if (token.empty()) continue;
      if (includeLine && includes != nullptr) includes->push_back(std::string(token));
      includeLine = firstToken && token == "#include";
      firstToken = false;
      size_t percent = token.find('%');
      bool examined = IsAbsolutePath(std::string(token)) || token == ".." ||
                      token.find("..\\") != std::string_view::npos || token.find("../") != std::string_view::npos ||
                      (percent != std::string_view::npos && token.find('%', percent + 1) != std::string_view::npos);
      if (examined && !CheckInsideProject(projectFolder, baseFolder, std::string(token), label, message)) return false;
    }
  }
  return true;
}

}  // namespace

bool ScanResourceText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                      std::string& message) {
  return ScanResourceTextCollecting(projectFolder, fileName, text, nullptr, message);
}

bool TIncludeTracker::MarkScanned(bool resource, const std::string& fileName) {
  std::string key = (resource ? "r:" : "p:") + (PathNamesIgnoreCase() ? AsciiLower(FullPath(fileName)) : FullPath(fileName));
  return FScanned.insert(key).second;
}

namespace {

// The file an include name inside the project stands for: the name against the including
// file's folder, or, without an extension, the first of it with .inc, .pp or .pas that exists
// (Free Pascal's lookup). Empty when there is none.
std::string IncludedFile(const std::string& includingFile, const std::string& name) {
  std::string path = FullPath(JoinPath(ExtractFileDir(includingFile), ToNativeSeparators(Trim(name))));
  if (FileExists(path)) return path;
  if (!ExtractFileExt(ExtractFileName(path)).empty()) return std::string();
  for (const char* ext : {".inc", ".pp", ".pas"})
    if (FileExists(path + ext)) return path + ext;
  return std::string();
}

bool ScanOneFile(const std::string& projectFolder, const std::string& fileName, bool resource, TStringList& includes,
                 std::string& message) {
  std::string& buffer = ScanBuffer();
  if (resource)
    return ScanResourceTextCollecting(projectFolder, fileName, ReadScanInto(fileName, buffer), &includes, message);
  size_t used = ReadFileInto(fileName, buffer);
  TPascalWalk walk{projectFolder, fileName, message};
  walk.Includes = &includes;
  if (std::memchr(buffer.data(), 0, used) != nullptr) return WalkPascalBothWays(walk, MakeScanText(buffer, used));
  // Without zero bytes the scan text differs from the bytes only where a byte is 128 or more,
  // and no such byte is a character the walk looks for; so the walk reads the bytes as they
  // are and only a directive's body is masked before it is judged.
  walk.RawBytes = true;
  return WalkPascalBothWays(walk, std::string_view(buffer.data(), used));
}

// Scans the file and, with the same scan, every file inside the project that it includes,
// whatever that file's extension, each file once. A work list rather than recursion, so that
// a long chain of includes cannot exhaust the stack.
bool ScanWithIncludes(const std::string& projectFolder, const std::string& fileName, bool resource,
                      TIncludeTracker& tracker, std::string& message) {
  message.clear();
  if (!tracker.MarkScanned(resource, fileName)) return true;
  TStringList work{fileName};
  while (!work.empty()) {
    std::string file = std::move(work.back());
    work.pop_back();
    TStringList names;
    if (!ScanOneFile(projectFolder, file, resource, names, message)) return false;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!IsInsideProject(projectFolder, ExtractFileDir(file), *it)) continue;
      std::string included = IncludedFile(file, *it);
      if (!included.empty() && tracker.MarkScanned(resource, included)) work.push_back(included);
    }
  }
  return true;
}

}  // namespace

bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, TIncludeTracker& tracker,
                      std::string& message) {
  return ScanWithIncludes(projectFolder, fileName, false, tracker, message);
}

bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, TIncludeTracker& tracker,
                        std::string& message) {
  return ScanWithIncludes(projectFolder, fileName, true, tracker, message);
}

bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  TIncludeTracker tracker;
  return ScanResourceScript(projectFolder, fileName, tracker, message);
}

}  // namespace relay
