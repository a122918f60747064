// Windows path rules: "\" (and "/") separate, names compare ignoring A-Z, GetFullPathNameW.
#include "os/paths.h"

#include "base/text.h"
#include "os/win_support.h"

namespace relay {

namespace {
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

char PathDelim() { return '\\'; }
bool IsPathDelim(char c) { return c == '\\' || c == '/'; }
bool PathNamesIgnoreCase() { return true; }

std::string FullPath(std::string_view path) {
  std::wstring wide = WideFromUtf8(path);
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::string(path);
  std::wstring buffer(needed, L'\0');
  DWORD written = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
  if (written == 0 || written >= needed) return std::string(path);
  buffer.resize(written);
  return Utf8FromWide(buffer);
}

std::string LongPathForm(std::string_view path) {
  if (StartsWith(path, "\\\\?\\")) return std::string(path);
  std::string full;
  if (path.size() == 2 && path[1] == ':') {
    full = FullPath(path);  // a drive alone: its current folder
  } else {
    // Full-path forming turns a last name like CON or NUL into the device itself; with one
    // more name behind it, it is the plain folder it is on disk.
    full = FullPath(IncludeTrailingDelim(path) + "_");
    full.resize(full.size() - 2);
    if (!full.empty() && full.back() == ':') full += '\\';  // the root, not the drive's current folder
  }
  if (StartsWith(full, "\\\\")) return "\\\\?\\UNC\\" + full.substr(2);
  return "\\\\?\\" + full;
}

std::string FolderOfFile(std::string_view path) {
  size_t delim = path.find_last_of("\\/");
  if (delim == std::string_view::npos) {
    bool driveRelative = path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0]);
    return driveRelative ? std::string(path.substr(0, 2)) : std::string();
  }
  std::string_view folder = path.substr(0, delim);
  if (folder.empty() || folder.back() == ':') return std::string(path.substr(0, delim + 1));
  return std::string(folder);
}

}  // namespace relay
