// How the compilers read the names and paths that Pascal directives give them.
#include "guard/directive_args.h"
#include "guard/scan_tokens.h"

#include <algorithm>

namespace relay {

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

TStringList PathDirectiveItems(std::string_view argument) {
  TStringList items;
  for (const std::string& piece : SplitString(argument, ';')) {
    std::string item = Trim(piece);
    items.push_back(item);
    // Judged whole first, so that a drive path is named as written.
    if (item.find(':') == std::string::npos) continue;
    for (const std::string& part : SplitString(item, ':')) items.push_back(Trim(part));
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

}  // namespace relay
