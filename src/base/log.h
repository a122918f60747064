// The run-mode progress log: time-stamped lines on standard output with service tokens masked.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Every service token (the common prefix and the token characters after it) cut to its
// first six characters followed by "***".
std::string MaskTokens(std::string_view text);

// One whole line "hh:nn:ss  text" under the process-wide log lock, flushed at once; bytes
// of the text that are not UTF-8 show as U+FFFD. Safe from any thread. Raises ERelayError when standard output cannot be written (the lock is
// released first).
void Log(std::string_view text);
void LogFmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

}  // namespace relay
