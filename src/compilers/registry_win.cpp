// The Delphi installations registered under the current user and the machine.
#include "compilers/registry_win.h"

#include "compilers/delphi_install.h"

namespace relay {

namespace {

// Delphi registers itself as a 32-bit program, so its keys live in the 32-bit view.
constexpr REGSAM kAccess = KEY_READ | KEY_WOW64_32KEY;
constexpr DWORD kValueBytes = 2048;
constexpr DWORD kValueBytesQueried = 2046;  // so that a terminating zero always remains
constexpr DWORD kKeyNameChars = 256;

ScopedRegKey OpenKey(HKEY parent, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name.c_str(), 0, kAccess, &key) != ERROR_SUCCESS) return ScopedRegKey();
  return ScopedRegKey(key);
}

}  // namespace

std::string ReadRegString(HKEY key, const std::string& valueName) {
  wchar_t buffer[kValueBytes / sizeof(wchar_t)] = {};
  DWORD type = 0;
  DWORD size = kValueBytesQueried;
  if (RegQueryValueExW(key, WideFromUtf8(valueName).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS)
    return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
  return Utf8FromWide(buffer);
}

void AddRegistryRootsUnder(const std::string& subKey, TStringList& roots) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    ScopedRegKey key = OpenKey(root, WideFromUtf8(subKey));
    if (!key) continue;
    for (DWORD index = 0;; ++index) {
      wchar_t name[kKeyNameChars];
      DWORD nameChars = kKeyNameChars;
      if (RegEnumKeyExW(key.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      ScopedRegKey version = OpenKey(key.get(), std::wstring(name, nameChars));
      if (!version) continue;
      std::string rootDir = ReadRegString(version.get(), "RootDir");
      if (!rootDir.empty()) roots.push_back(rootDir);
    }
  }
}

}  // namespace relay
