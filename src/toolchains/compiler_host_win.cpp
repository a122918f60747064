// Windows facts for the compiler search: file names, PATH, the temporary folder, and the
// registry, where Delphi installations are registered.
#include "base/errors.h"
#include "os/win_support.h"
#include "toolchains/compiler_host_win.h"
#include "toolchains/compiler_set.h"
#include "toolchains/delphi_install.h"

namespace relay {

std::string FpcExeName() { return "fpc.exe"; }

char PathListSeparator() { return ';'; }

// The connector is a 64-bit program, so the system under it is 64-bit too.
std::string OsDescription() { return "Windows (64-bit)"; }

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH + 1) throw ERelayError("The temporary folder cannot be found.");
  return Utf8FromWide(std::wstring_view(buffer, n));
}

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
