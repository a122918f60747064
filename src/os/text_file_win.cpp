// Windows: conversions between UTF-8 and the system's ANSI code page (CP_ACP).
#include "os/text_file.h"
#include "os/win_support.h"

namespace relay {

std::string AnsiToUtf8(std::string_view bytes) { return Utf8FromWide(WideFromCodePage(CP_ACP, bytes)); }

std::string Utf8ToAnsi(std::string_view text) { return CodePageFromWide(CP_ACP, WideFromUtf8(text)); }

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
