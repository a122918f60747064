// Windows: builds run in a kill-on-close job object without desktop access, and without
// administrator rights when the connector has them.
#include "os/sandbox.h"

#include "os/win_support.h"

#include <shlobj.h>

namespace relay {

TConfineSupport ProbeConfinement() {
  TConfineSupport support;
  support.JobObject = true;
  // An elevated connector gives its builds a token without administrator rights.
  support.RestrictedToken = RunningAsAdministrator();
  return support;
}

bool RunningAsAdministrator() {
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

namespace {

constexpr DWORD kJobLimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
static_assert(kJobLimitFlags == 0x2400);

}  // namespace

ScopedHandle CreateBuildJob(bool confined) {
  ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kJobLimitFlags;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (confined) {
      JOBOBJECT_BASIC_UI_RESTRICTIONS ui{kBuildUiLimits};
      SetInformationJobObject(job.get(), JobObjectBasicUIRestrictions, &ui, sizeof ui);
    }
  }
  return job;
}

}  // namespace relay
