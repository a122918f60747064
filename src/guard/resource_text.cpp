// Resource scripts read as the resource compiler reads them: after the C preprocessor.
#include "guard/resource_text.h"

#include "base/text.h"
#include "guard/path_rules.h"
#include "guard/source_lexer.h"
#include "os/paths.h"

namespace relay {

namespace {

// Copies the string literal that opens at i and returns the position after it.
size_t CopyString(std::string_view text, size_t i, bool cStrings, std::string& out) {
  // The opening quote is kept as the closing mark, so in the C reading a ' inside "..." is
  // ordinary text.
  char quote = text[i];
  out += quote;
  size_t j = i + 1;
  // An unclosed literal ends at the line break, which is left for the caller to copy, so a stray
  // quote can't swallow the lines below it.
  while (j < text.size() && text[j] != '\n') {
    char c = text[j];
    if (cStrings && c == '\\' && j + 1 < text.size()) {
      out.append(text.substr(j, 2));
      j += 2;
      continue;
    }
    out += c;
    ++j;
    if (c != quote) continue;
    // In the resource compiler's reading a doubled quote stays inside the literal: in "a""b" the
    // quote at index 2 is followed by another at 3, so both are copied and the scan goes on at b.
    if (cStrings || j >= text.size() || text[j] != quote) return j;
    out += text[j++];
  }
  return j;
}

// A token is examined only if it could lead outside.
bool IsExaminedToken(std::string_view token) {
  // Two percent signs may enclose a variable, so %TEMP%\x is examined while 50% is not.
  size_t percent = token.find('%');
  return IsAbsolutePath(std::string(token)) || token == ".." || token.find("..\\") != std::string_view::npos ||
         token.find("../") != std::string_view::npos ||
         (percent != std::string_view::npos && token.find('%', percent + 1) != std::string_view::npos);
}

bool ScanOneLine(const std::string& projectFolder, const std::string& baseFolder, std::string line,
                 const std::string& label, TIncludeRefs* includes, std::string& message) {
  // With the angle brackets blanked, #include <a.rc> splits into the tokens #include and a.rc, and
  // the name is judged like any other path.
  for (char& c : line)
    if (c == '<' || c == '>') c = ' ';
  std::string_view rest = line;
  bool firstToken = true, includeLine = false;
  while (HasMoreTokens(rest)) {
    std::string_view token = NextTokenView(rest);
    // An empty token leaves both flags as they were, so the name after #include is still
    // recognised behind it.
    if (token.empty()) continue;
    if (includeLine && includes != nullptr)
      includes->push_back({std::make_shared<const std::string>(label), std::string(token)});
    // True for just the token that follows a leading #include; later tokens on the line are judged
    // but not recorded.
    includeLine = firstToken && token == "#include";
    firstToken = false;
    if (IsExaminedToken(token) && !CheckInsideProject(projectFolder, baseFolder, std::string(token), label, message))
      return false;
  }
  return true;
}

bool ScanLines(const std::string& projectFolder, const std::string& fileName, std::string_view text,
               TIncludeRefs* includes, std::string& message) {
  std::string label = "Resource script " + ExtractFileName(fileName);
  // Relative paths in the script are resolved from its own folder, while the limit they must stay
  // within is projectFolder.
  std::string baseFolder = ExtractFileDir(fileName);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (!ScanOneLine(projectFolder, baseFolder, std::move(line), label, includes, message)) return false;
  }
  return true;
}

// The directive of a preprocessor line ("define", "include"...), and the text after it.
std::string_view DirectiveOf(std::string_view line, std::string_view& rest) {
  size_t i = 0;
  while (i < line.size() && IsScanBlank(line[i])) ++i;
  // rest is left untouched here, so the caller must pass it in empty.
  if (i >= line.size() || line[i] != '#') return {};
  ++i;
  while (i < line.size() && IsScanBlank(line[i])) ++i;
  size_t start = i;
  while (i < line.size() && IsIdentifierChar(line[i])) ++i;
  rest = line.substr(i);
  return line.substr(start, i - start);
}

std::string LineRefusal(std::string_view line) {
  std::string_view rest;
  std::string_view directive = DirectiveOf(line, rest);
  size_t i = 0;
  while (i < rest.size() && IsScanBlank(rest[i])) ++i;
  // A bare #include with nothing after it passes; #include NAME is refused, since its target
  // depends on what NAME expands to.
  if (directive == "include" && i < rest.size() && rest[i] != '"' && rest[i] != '<')
    return "includes a file named by a macro";
  if (directive != "define") return "";
  while (i < rest.size() && IsIdentifierChar(rest[i])) ++i;
  // The parenthesis must touch the name: #define F(x) is refused, while #define F (x) defines a
  // plain macro whose value is (x).
  if (i < rest.size() && rest[i] == '(') return "defines a function-like macro";
  // Matches a # anywhere after the macro's name, so ## and a # inside a quoted value are refused
  // too.
  if (rest.substr(i).find('#') != std::string_view::npos) return "uses the preprocessor's # operator";
  return "";
}

}  // namespace

std::string JoinLineSplices(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      size_t j = i + 1;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string StripCComments(std::string_view text, bool cStrings) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || (cStrings && c == '\'')) {
      i = CopyString(text, i, cStrings, out);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t eol = text.find_first_of("\r\n", i);
      i = eol == std::string_view::npos ? text.size() : eol;
      out += ' ';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t close = text.find("*/", i + 2);
      size_t end = close == std::string_view::npos ? text.size() : close + 2;
      out += ' ';
      for (size_t k = i; k < end; ++k)
        if (text[k] == '\n') out += '\n';
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string PreprocessorRefusal(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string reason = LineRefusal(text.substr(pos, end - pos));
    if (!reason.empty()) return reason;
    // Between the two characters of a CRLF this yields an empty line, which is never refused.
    pos = end + 1;
  }
  return "";
}

bool ScanResourceLines(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                       TIncludeRefs* includes, std::string& message) {
  message.clear();
  // Splices are joined before comments are stripped, because a // comment ending in a backslash
  // continues on the next line.
  std::string joined = JoinLineSplices(text);
  // Which reading of strings the preprocessor uses decides what is a comment, so both
  // readings must pass.
  for (bool cStrings : {true, false}) {
    std::string view = StripCComments(joined, cStrings);
    std::string reason = PreprocessorRefusal(view);
    if (!reason.empty()) {
      message = "Resource script " + ExtractFileName(fileName) + " " + reason +
                ", which the scan cannot follow. A job may not use it.";
      return false;
    }
    // Includes are collected in the C reading alone, so a name seen by both readings is not listed
    // twice.
    if (!ScanLines(projectFolder, fileName, view, cStrings ? includes : nullptr, message)) return false;
  }
  return true;
}

}  // namespace relay
