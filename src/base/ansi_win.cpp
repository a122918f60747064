// Windows: conversions between UTF-8 and the system's ANSI code page (CP_ACP).
#include "base/text_file.h"
#include "base/win_support.h"

namespace relay {

std::string AnsiToUtf8(std::string_view bytes) { return Utf8FromWide(WideFromCodePage(CP_ACP, bytes)); }

std::string Utf8ToAnsi(std::string_view text) { return CodePageFromWide(CP_ACP, WideFromUtf8(text)); }

}  // namespace relay
