// The run-mode progress log: time-stamped lines on standard output with service tokens masked.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Every service token (the common prefix and the token characters after it) cut to its
// first six characters followed by "***".
std::string MaskTokens(std::string_view text);

// One whole line "hh:nn:ss  text" under the process-wide log lock, flushed at once; bytes
// of the text that are not UTF-8 show as U+FFFD. Safe from any thread. A line equal to the
// one before is not written again; the next different line is preceded by "(the same line
// N more times)". Raises ERelayError when standard output cannot be written (the lock is
// released first).
void Log(std::string_view text);
// Writes the count of repeats still held back, if any, and forgets the last line; for the
// end of a run. Raises like Log.
void LogEndRepeats();
void LogFmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// From now on every log line also goes to the file at path (see TLogFile), which replaces
// any earlier one. Raises ERelayError "Cannot open the log file %s: %s"; the earlier file
// stays in use then.
void LogToFile(const std::string& path);
// Closes the log file, if any; lines go to standard output only again.
void LogToFileEnd();

}  // namespace relay
