// The directive rules: which directives are judged, and how their arguments must read.
#include "guard/directive_rules.h"

#include <algorithm>
#include <cstdint>

#include "guard/path_rules.h"
#include "guard/source_lexer.h"
#include "guard/source_scan.h"
#include "os/files.h"
#include "os/paths.h"

namespace relay {

const char* const AllowedEnvironmentNames[10] = {"DATE",       "TIME",      "FILE",        "LINE",         "LINENUM",
                                                 "FPCVERSION", "FPCTARGET", "FPCTARGETOS", "FPCTARGETCPU", "CURRENTROUTINE"};

namespace {

// Free Pascal's quoted string: up to the closing quote, '' standing for one quote.
std::string FpcQuotedName(std::string_view argument) {
  std::string name;
  for (size_t i = 1; i < argument.size(); ++i) {
    if (argument[i] != '\'') {
      name += argument[i];
    } else if (i + 1 < argument.size() && argument[i + 1] == '\'') {
      name += '\'';
      ++i;
    } else {
      break;
    }
  }
  return name;
}

void AddReading(TStringList& names, std::string name, const std::string& baseName) {
  if (!name.empty() && name.front() == '*') name = baseName + name.substr(1);
  if (Trim(name).empty()) return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

TStringList DirectiveFileNames(std::string_view argument, bool list, const std::string& baseName) {
  TStringList names;
  std::string_view rest = argument;
  while (HasMoreTokens(rest)) {
    std::string token(NextTokenView(rest));
    // The file-list directives have always taken "*" anywhere in a name for the base name.
    if (list) token = ReplaceAll(token, "*", baseName);
    AddReading(names, token, baseName);
    if (!list) break;
  }
  if (!argument.empty() && argument.front() == '\'') AddReading(names, FpcQuotedName(argument), baseName);
  else AddReading(names, std::string(argument), baseName);
  return names;
}

namespace {

// An item as written and as Free Pascal reads it: a quoted item without its quotes, and a
// leading "=" (the linker's sysroot, which is the root folder here) dropped.
void AddPathReadings(TStringList& items, const std::string& item) {
  items.push_back(item);
  std::string read = !item.empty() && item.front() == '\'' ? FpcQuotedName(item) : item;
  if (!read.empty() && read.front() == '=') read.erase(0, 1);
  if (read != item) items.push_back(read);
}

}  // namespace

TStringList PathDirectiveItems(std::string_view argument) {
  TStringList items;
  for (const std::string& piece : SplitString(argument, ';')) {
    std::string item = Trim(piece);
    AddPathReadings(items, item);
    // Judged whole first, so that a drive path is named as written.
    if (item.find(':') == std::string::npos) continue;
    for (const std::string& part : SplitString(item, ':')) AddPathReadings(items, Trim(part));
  }
  return items;
}

bool HasDollarExpansion(std::string_view argument) {
  size_t first = argument.find('$');
  return first != std::string_view::npos && argument.find('$', first + 1) != std::string_view::npos;
}

bool IsPlainOutputName(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '$' || c == '%' || c == '~' || static_cast<unsigned char>(c) < 32)
      return false;
  return true;
}

namespace {

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsScanBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsScanBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsAllowedEnvironmentName(std::string_view name) {
  for (const char* allowed : AllowedEnvironmentNames)
    if (name == allowed) return true;
  return false;
}

const char kEnvironmentRefusal[] = " reads a value from this machine's environment, which jobs may not do.";

bool RefuseEnvironment(const std::string& label, std::string& message) {
  message = label + kEnvironmentRefusal;
  return false;
}

bool CheckIncludeArgument(const std::string& projectFolder, const std::string& fileName, std::string_view argument,
                          const std::string& label, std::string& message) {
  if (argument.front() == '%') {
    std::string name;
    for (char c : argument)
      if (c != '%') name += AsciiUpperChar(c);
    if (IsAllowedEnvironmentName(name)) return true;
    return RefuseEnvironment(label, message);
  }
  std::string baseName = ChangeFileExt(ExtractFileName(fileName), "");
  for (const std::string& name : DirectiveFileNames(argument, false, baseName))
    if (!CheckInsideProject(projectFolder, ExtractFileDir(fileName), name, label, message)) return false;
  return true;
}

bool HasSeparator(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

// Whether the object file a linker directive names lies beside the source, as named or with
// the object extension the compiler adds to a name without one.
bool HoldsObjectFile(const std::string& folder, const std::string& name) {
  std::string path = JoinPath(folder, ToNativeSeparators(name));
  return FileExists(path) || (ExtractFileExt(path).empty() && FileExists(path + ".o"));
}

bool CheckFileListArgument(const std::string& projectFolder, const std::string& fileName, std::string_view name,
                           std::string_view argument, const std::string& label, std::string& message,
                           bool* asksForFiles) {
  std::string baseName = ChangeFileExt(ExtractFileName(fileName), "");
  for (const std::string& token : DirectiveFileNames(argument, true, baseName)) {
    if (name == "LINKLIB" && !HasSeparator(token)) continue;
    if (!CheckInsideProject(projectFolder, ExtractFileDir(fileName), token, label, message)) return false;
    // The linker looks a library up in each of its search folders, the machine's own among
    // them, so a name with folders reaches below those; so does an object file's name that
    // the compiler does not find in the project.
    const bool objectFile = name == "L" || name == "LINK";
    if (objectFile && HasSeparator(token) && asksForFiles != nullptr) {
      *asksForFiles = true;  // whether the file is there is known only once they all are
    } else if (objectFile && HasSeparator(token) && !HoldsObjectFile(ExtractFileDir(fileName), token)) {
      message = label + " names the file \"" + token +
                "\" with a folder, which is not in the project there, so the linker would look for it in this "
                "machine's library folders. A job may only link the files in its zip.";
      return false;
    }
    if (name == "LINKLIB") {
      message = label + " names the library \"" + token +
                "\" with a folder, which the linker looks for in this machine's library folders. A job may only "
                "name a library without a folder.";
      return false;
    }
  }
  return true;
}

bool CheckPathListArgument(const std::string& projectFolder, const std::string& baseFolder, std::string_view argument,
                           const std::string& label, std::string& message) {
  for (const std::string& item : PathDirectiveItems(argument)) {
    if (item.empty()) continue;
    if (!CheckInsideProject(projectFolder, baseFolder, item, label, message)) return false;
  }
  return true;
}

bool CheckOutputName(const std::string& fileName, std::string_view argument, const std::string& label,
                     std::string& message) {
  // {$E+} and {$E-} are Free Pascal's emulation switch, not a name.
  if (argument.empty() || argument.front() == '+' || argument.front() == '-') return true;
  for (const std::string& name : DirectiveFileNames(argument, false, ExtractFileName(fileName)))
    if (!IsPlainOutputName(name)) {
      message = label + " gives the output name \"" + name + "\", which may only be a plain name without folders.";
      return false;
    }
  return true;
}

// A directive name of up to 16 letters, upper case, packed into two words, so that the
// hundreds of thousands of {$IFDEF}, {$ENDIF} and the like in a large project are told from
// the judged names with a few integer compares.
struct TPackedName {
  uint64_t Low = 0, High = 0;
};

constexpr size_t kLongestPackedName = 16;

constexpr TPackedName PackUpperName(std::string_view name) {
  TPackedName packed;
  for (size_t k = 0; k < name.size() && k < kLongestPackedName; ++k) {
    char c = name[k];
    uint64_t upper = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    (k < 8 ? packed.Low : packed.High) |= upper << (8 * (k % 8));
  }
  return packed;
}

constexpr uint64_t Packed(std::string_view upperName) { return PackUpperName(upperName).Low; }

// Names longer than eight letters, told apart by both words.
TJudgedDirective LongJudgedDirectiveKind(const TPackedName& packed) {
  struct TJudgedName {
    TPackedName Name;
    TJudgedDirective Kind;
  };
  using K = TJudgedDirective;
  static constexpr TJudgedName kJudged[] = {
      {PackUpperName("INCLUDEPATH"), K::PathList}, {PackUpperName("OBJECTPATH"), K::PathList},
      {PackUpperName("LIBRARYPATH"), K::PathList}, {PackUpperName("LIBPREFIX"), K::OutputName},
      {PackUpperName("LIBSUFFIX"), K::OutputName}, {PackUpperName("EXTENSION"), K::OutputName}};
  for (const TJudgedName& judged : kJudged)
    if (judged.Name.Low == packed.Low && judged.Name.High == packed.High) return judged.Kind;
  return K::None;
}

}  // namespace

TJudgedDirective JudgedDirectiveKind(std::string_view name) {
  using K = TJudgedDirective;
  if (name.empty() || name.size() > kLongestPackedName) return K::None;
  TPackedName packed = PackUpperName(name);
  if (packed.High != 0) return LongJudgedDirectiveKind(packed);
  switch (packed.Low) {
    case Packed("I"):
    case Packed("INCLUDE"):
      return K::Include;
    case Packed("DEFINE"):
    case Packed("DEFINEC"):
      return K::Define;
    case Packed("R"):
    case Packed("RESOURCE"):
    case Packed("L"):
    case Packed("LINK"):
    case Packed("LINKLIB"):
      return K::FileList;
    case Packed("UNITPATH"):
      return K::PathList;
    case Packed("E"):  // {$E+} and {$E-} are a switch; the argument tells them apart later
      return K::OutputName;
    case Packed("MESSAGE"):
    case Packed("NOTE"):
    case Packed("HINT"):
    case Packed("WARNING"):
    case Packed("ERROR"):
    case Packed("FATAL"):
    case Packed("STOP"):
    case Packed("INFO"):
      return K::Message;
    default:
      return K::None;
  }
}

std::string_view DirectiveNameOf(std::string_view body) {
  size_t nameEnd = 0;
  while (nameEnd < body.size() && IsIdentifierChar(body[nameEnd])) ++nameEnd;
  return body.substr(0, nameEnd);
}

std::string UpperDirectiveName(std::string_view body, std::string_view& argument) {
  std::string_view name = DirectiveNameOf(body);
  argument = TrimView(body.substr(name.size()));
  return AsciiUpper(name);
}

bool IsSwitchArgument(std::string_view argument) {
  return argument.empty() || argument.front() == '+' || argument.front() == '-';
}

std::string FpcReadArgument(std::string_view argument) {
  constexpr size_t kLongestArgument = 255;
  std::string read;
  for (char c : argument) {
    if (c == '\x1a' || read.size() == kLongestArgument) break;
    if (c != '{' && c != '}' && c != '\r' && c != '\n') read += c;
  }
  return read;
}

namespace {

bool CheckDirectiveAsWritten(const std::string& projectFolder, const std::string& fileName, std::string_view body,
                             std::string& message, bool* asksForFiles);

}  // namespace

bool CheckDirective(const std::string& projectFolder, const std::string& fileName, std::string_view body,
                    std::string& message, bool* asksForFiles) {
  if (!CheckDirectiveAsWritten(projectFolder, fileName, body, message, asksForFiles)) return false;
  std::string_view argument;
  UpperDirectiveName(body, argument);
  const std::string read = FpcReadArgument(argument);
  if (read == argument) return true;
  const std::string_view name = DirectiveNameOf(body);
  return CheckDirectiveAsWritten(projectFolder, fileName, std::string(name) + " " + read, message, asksForFiles);
}

namespace {

bool CheckDirectiveAsWritten(const std::string& projectFolder, const std::string& fileName, std::string_view body,
                             std::string& message, bool* asksForFiles) {
  message.clear();
  TJudgedDirective kind = JudgedDirectiveKind(DirectiveNameOf(body));
  if (kind == TJudgedDirective::None) return true;
  std::string_view argument;
  std::string name = UpperDirectiveName(body, argument);
  if (kind == TJudgedDirective::Define) {
    // With macros on, a define's text is read again where the macro is used, so a directive
    // inside it would be judged nowhere else.
    if (body.find("{$") == std::string_view::npos && body.find("(*$") == std::string_view::npos) return true;
    message = Format("{$%s} in %s", name.c_str(), ExtractFileName(fileName).c_str()) +
              " defines a macro that holds a compiler directive, which jobs may not do.";
    return false;
  }
  bool include = kind == TJudgedDirective::Include;
  bool fileList = kind == TJudgedDirective::FileList;
  bool pathList = kind == TJudgedDirective::PathList;
  bool outputName = kind == TJudgedDirective::OutputName;

  std::string label = "{$" + name + "} in " + ExtractFileName(fileName);
  // Free Pascal fills "$NAME$" from the environment in these directives' arguments.
  if (HasDollarExpansion(argument)) return RefuseEnvironment(label, message);
  if (pathList) return CheckPathListArgument(projectFolder, ExtractFileDir(fileName), argument, label, message);
  if (outputName) return CheckOutputName(fileName, argument, label, message);
  // "+" and "-" are the I/O-checking, range-checking and local-symbols switches.
  if (argument.empty() || argument.front() == '+' || argument.front() == '-') return true;
  if (include) return CheckIncludeArgument(projectFolder, fileName, argument, label, message);
  if (fileList) return CheckFileListArgument(projectFolder, fileName, name, argument, label, message, asksForFiles);
  return true;
}

}  // namespace

}  // namespace relay
