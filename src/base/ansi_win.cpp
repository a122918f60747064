// Windows: conversions between UTF-8 and the system's ANSI code page (CP_ACP).
#include "base/text_file.h"
#include "base/win_support.h"

namespace relay {

std::string AnsiToUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return Utf8FromWide(wide);
}

std::string Utf8ToAnsi(std::string_view text) {
  std::wstring wide = WideFromUtf8(text);
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), r.data(), n, nullptr, nullptr);
  return r;
}

bool ConvertsToAnsiExactly(std::string_view text) {
  std::wstring wide = WideFromUtf8(text);
  if (wide.empty() || GetACP() == CP_UTF8) return true;
  // Without WC_NO_BEST_FIT_CHARS the conversion quietly picks look-alikes; with it, a
  // character the code page lacks becomes the default character, which is reported.
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                      nullptr, &usedDefault);
  // A round trip catches what the flag lets through in some code pages.
  return !usedDefault && AnsiToUtf8(bytes) == Utf8FromWide(wide);
}

}  // namespace relay
