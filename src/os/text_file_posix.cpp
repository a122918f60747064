// POSIX: the "ANSI code page" is UTF-8, so text passes unchanged.
#include "os/text_file.h"

namespace relay {

std::string AnsiToUtf8(std::string_view bytes) { return std::string(bytes); }
std::string Utf8ToAnsi(std::string_view text) { return std::string(text); }
bool ConvertsToAnsiExactly(std::string_view) { return true; }

}  // namespace relay
