// The run-mode progress log: time-stamped lines on standard output with service tokens masked,
// and its copy in a file: appended, UTF-8 with the platform's line ends, one old file kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/files.h"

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

inline constexpr int64_t kLogFileLimit = 10 * 1024 * 1024;

class TLogFile {
public:
  // Opens path for appending (created when missing; its folder must exist). Raises
  // ERelayError "Cannot open the log file %s: %s" with the path and the system's reason.
  explicit TLogFile(std::string path, int64_t limit = kLogFileLimit);

  // Writes one line and flushes it. Once the file has reached the limit it is renamed to
  // path + ".1" (replacing the old one) and a new file started before the line is written.
  // Never raises: a log that cannot be written must not stop the connector.
  void WriteLine(std::string_view line);

private:
  void Rotate();

  std::string Path;
  int64_t Limit;
  int64_t Size = 0;
  FilePtr File;
};

}  // namespace relay
