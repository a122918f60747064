// Windows: builds run in a kill-on-close job object without desktop access, and without
// administrator rights when the connector has them.
#include "base/confine.h"

#include "base/win_support.h"

#include <shlobj.h>

namespace relay {

TConfineSupport ProbeConfinement() {
  TConfineSupport support;
  support.JobObject = true;
  // An elevated connector gives its builds a token without administrator rights.
  support.RestrictedToken = ProcessIsElevated();
  return support;
}

bool ProcessIsElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  ScopedHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated)
    return true;
  // Where elevation is not reported (older systems, Wine), membership in Administrators tells.
  return IsUserAnAdmin() != FALSE;
}

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return "";
  std::wstring wide = WideFromUtf8(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return "";
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  return Utf8FromWide(full);
}

}  // namespace relay
