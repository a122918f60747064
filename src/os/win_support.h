// The one header that includes <windows.h>: UTF-8/UTF-16 conversion, typed handle owners and
// the job object builds run in.
// Included only by Windows platform files.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace relay {

// The one pair of code page conversions; the others are made of them. Characters the code
// page lacks become its default character.
std::wstring WideFromCodePage(UINT codePage, std::string_view bytes);
std::string CodePageFromWide(UINT codePage, std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// The system's text for a Windows error code, without the trailing line break.
std::string WinErrorText(DWORD code);

// The stop event (stop_request_win.cpp), set at the first stop and never closed, for waits that
// watch it beside handles of their own.
HANDLE StopEventHandle();

// Owners of kernel handles. INVALID_HANDLE_VALUE and null both mean "no handle".
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using ScopedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
inline ScopedHandle MakeScopedHandle(HANDLE h) {
  return ScopedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

struct RegKeyCloser {
  void operator()(HKEY k) const {
    if (k != nullptr) RegCloseKey(k);
  }
};
using ScopedRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyCloser>;

struct FindCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};
using ScopedFind = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;

struct LocalFreer {
  void operator()(void* p) const {
    if (p != nullptr) LocalFree(p);
  }
};

// The Windows sandbox: the job object every build runs in.
// A confined build also stays off the user's desktop: no other windows' handles, no
// clipboard, no display or system settings, no logging off, no global atoms.
inline constexpr DWORD kBuildUiLimits = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                                        JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                                        JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                                        JOB_OBJECT_UILIMIT_WRITECLIPBOARD | JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS;

// A kill-on-close job (null when the system gives none), with kBuildUiLimits when confined.
// Made in sandbox_win.cpp.
ScopedHandle CreateBuildJob(bool confined);

}  // namespace relay
