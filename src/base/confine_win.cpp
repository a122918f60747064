// Windows: builds run in a kill-on-close job object.
#include "base/confine.h"

#include "base/win_support.h"

namespace relay {

TConfineSupport ProbeConfinement() {
  TConfineSupport support;
  support.JobObject = true;
  // Restricted tokens for an elevated connector are not in place yet: never claim one.
  support.RestrictedToken = false;
  return support;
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
