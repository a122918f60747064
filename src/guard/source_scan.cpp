// Judges the directives of Pascal sources and the statements of resource scripts.
#include "guard/source_scan.h"

#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "base/files.h"
#include "base/paths.h"
#include "guard/path_rules.h"

namespace relay {

const char* const AllowedEnvironmentNames[10] = {"DATE",       "TIME",      "FILE",        "LINE",         "LINENUM",
                                                 "FPCVERSION", "FPCTARGET", "FPCTARGETOS", "FPCTARGETCPU", "CURRENTROUTINE"};

namespace {

// Reads the file's bytes into buffer, whose size only ever grows so that its pages are touched
// once per process rather than once per file, and turns them into scan text in place.
std::string_view ReadScanInto(const std::string& fileName, std::string& buffer) {
  FilePtr f = OpenFile(fileName, "rb");
  if (!f) throw ERelayError(Format("Cannot open file \"%s\". %s", fileName.c_str(), LastFileErrorText().c_str()));
  constexpr size_t kMinFree = 1 << 16;
  size_t used = 0;
  for (;;) {
    if (buffer.size() - used < kMinFree) buffer.resize(std::max(buffer.size() * 2, used + kMinFree));
    size_t want = buffer.size() - used;
    size_t got = std::fread(buffer.data() + used, 1, want, f.get());
    used += got;
    if (got < want) {
      if (std::ferror(f.get()))
        throw ERelayError(Format("Cannot read file \"%s\". %s", fileName.c_str(), LastFileErrorText().c_str()));
      break;
    }
  }

  char* p = buffer.data();
  size_t in = 0;
  // Plain ASCII needs no change: skip it eight bytes at a time until the first byte that does.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  while (in + 8 <= used) {
    uint64_t w;
    std::memcpy(&w, p + in, 8);
    if (((w - kOnes) | w) & kHighs) break;
    in += 8;
  }
  size_t out = in;
  for (; in < used; ++in) {
    unsigned char c = static_cast<unsigned char>(p[in]);
    if (c == 0) continue;
    p[out++] = c < 128 ? static_cast<char>(c) : '?';
  }
  return std::string_view(p, out);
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
};

bool WalkPascal(std::string_view text, TPascalWalk& walk) {
  static const struct TTable {
    bool Special[256] = {};
    TTable() { Special[(unsigned char)'\''] = Special[(unsigned char)'('] = Special[(unsigned char)'/'] = Special[(unsigned char)'{'] = true; }
  } kTable;
  const size_t n = text.size();
  const char* s = text.data();
  size_t i = 0;
  while (i < n) {
    if (!kTable.Special[static_cast<unsigned char>(s[i])]) {
      ++i;
      continue;
    }
    char c = s[i];
    if (c == '\'') {
      size_t j = i + 1;
      while (j < n && s[j] != '\'' && s[j] != '\n') ++j;
      i = j + 1;
    } else if (c == '/') {
      if (i + 1 < n && s[i + 1] == '/') {
        const void* lf = std::memchr(s + i + 2, '\n', n - i - 2);
        i = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) + 1 : n;
      } else {
        ++i;
      }
    } else if (c == '{') {
      bool directive = i + 1 < n && s[i + 1] == '$';
      size_t close = directive ? BraceCommentEnd(text, i, false) : BraceCommentEnd(text, i, walk.Nested);
      if (directive) {
        if (!CheckDirective(walk.ProjectFolder, walk.FileName, text.substr(i + 2, close - i - 2), walk.Message))
          return false;
      } else if (!walk.Nested && std::memchr(s + i + 1, '{', close - i - 1) != nullptr) {
        walk.SawNesting = true;
      }
      i = close + 1;
    } else {  // '('
      if (i + 1 < n && s[i + 1] == '*') {
        bool directive = i + 2 < n && s[i + 2] == '$';
        size_t close = ParenCommentEnd(text, i, walk.Nested && !directive);
        if (directive) {
          size_t start = i + 3;
          if (!CheckDirective(walk.ProjectFolder, walk.FileName, text.substr(start, close - start), walk.Message))
            return false;
        } else if (!walk.Nested && text.substr(i + 2, close - i - 2).find("(*") != std::string_view::npos) {
          walk.SawNesting = true;
        }
        i = close + 2;
      } else {
        ++i;
      }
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

bool ScanPascalText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                    std::string& message) {
  message.clear();
  TPascalWalk walk{projectFolder, fileName, message};
  if (!WalkPascal(text, walk)) return false;
  // Free Pascal's own modes nest comments, so "{ { } '...}" hides a directive from a
  // non-nesting reader behind what looks like a string. A file with such comments is read
  // both ways, and refused if either reading finds a refused directive.
  if (!walk.SawNesting) return true;
  walk.Nested = true;
  return WalkPascal(text, walk);
}

bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  message.clear();
  std::string& buffer = ScanBuffer();
  return ScanPascalText(projectFolder, fileName, ReadScanInto(fileName, buffer), message);
}

bool ScanResourceText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                      std::string& message) {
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
    while (HasMoreTokens(rest)) {
      std::string_view token = NextTokenView(rest);
      if (token.empty()) continue;
      size_t percent = token.find('%');
      bool examined = IsAbsolutePath(std::string(token)) || token == ".." ||
                      token.find("..\\") != std::string_view::npos || token.find("../") != std::string_view::npos ||
                      (percent != std::string_view::npos && token.find('%', percent + 1) != std::string_view::npos);
      if (examined && !CheckInsideProject(projectFolder, baseFolder, std::string(token), label, message)) return false;
    }
  }
  return true;
}

bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  message.clear();
  std::string& buffer = ScanBuffer();
  return ScanResourceText(projectFolder, fileName, ReadScanInto(fileName, buffer), message);
}

}  // namespace relay
