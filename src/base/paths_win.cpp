// Windows path rules: "\" (and "/") separate, names compare ignoring A-Z, GetFullPathNameW.
#include "base/paths.h"

#include "base/text.h"
#include "base/win_support.h"

namespace relay {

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
  // GetFullPathNameW turns a last name such as CON or NUL.txt into the device's own path, so
  // the full path is formed for a name one level below and that name taken off again.
  std::string full = FullPath(std::string(path) + "\\x");
  full.resize(full.size() - 2);
  if (StartsWith(full, "\\\\")) return "\\\\?\\UNC\\" + full.substr(2);
  return "\\\\?\\" + full;
}

}  // namespace relay
