// The run-mode progress log: time-stamped lines on the console with service tokens masked,
// each with a level, and its copy in a file: appended, UTF-8 with the platform's line ends,
// dated (ISO 8601 with the offset) and levelled, as text or one JSON object a line, one old
// file kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/files.h"

namespace relay {

// Every service token (the common prefix and the token characters after it) cut to its
// first six characters followed by "***".
std::string MaskTokens(std::string_view text);

enum class TLogLevel { Error, Warning, Note, Info };

// "error", "warning", "note", "info".
const char* LogLevelWord(TLogLevel level);
// The syslog priority the journal files a line under: 3, 4, 5, 6.
int JournalPriority(TLogLevel level);
// The level a text names by its opening word ("Error: ", "Warning: ", "Note: "); info else.
TLogLevel LevelOfText(std::string_view text);

// Texts come from compilers, zips and the service: bytes that are not UTF-8 show as U+FFFD,
// tokens are masked, control characters other than tab show as "\xNN" (so a text cannot
// start a line of its own or drive the terminal), and a text longer than 8 KiB is cut at a
// character boundary with " ... (N bytes more)".
inline constexpr size_t kLogLineLimit = 8 * 1024;
std::string CleanLogText(std::string_view text);

// One whole line "hh:nn:ss  text" under the process-wide log lock, flushed at once; errors
// and warnings go to standard error, the rest to standard output, each line with its "<N>"
// priority prefix when that stream is the systemd journal. Safe from any thread. A line
// equal to the one before is not written again; the next different line is preceded by
// "(the same line N more times)". Raises ERelayError when the console cannot be written
// (the lock is released first). The level of the first form follows from the text.
void Log(std::string_view text);
void Log(TLogLevel level, std::string_view text);
// Writes the count of repeats still held back, if any, and forgets the last line; for the
// end of a run. Raises like Log.
void LogEndRepeats();
void LogFmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void LogFmt(TLogLevel level, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

// A line the console shows without a time (the top-level "Error: " line, "No machine
// token"), which the log file still records with its date and level. Tokens are not masked
// (these texts are the connector's own); the rest is cleaned as above. Never raises.
void LogPlainLine(TLogLevel level, std::string_view text);

enum class TLogFormat { Text, Json };
// "text" (or empty) and "json"; raises ERelayError "The setting log_format must be text or
// json, not "%s"." for anything else.
TLogFormat ParseLogFormat(const std::string& value);

// From now on every log line also goes to the file at path (see TLogFile), which replaces
// any earlier one. Raises ERelayError "Cannot open the log file %s: %s"; the earlier file
// stays in use then.
inline constexpr int64_t kLogFileLimit = 10 * 1024 * 1024;
void LogToFile(const std::string& path, TLogFormat format = TLogFormat::Text, int64_t limit = kLogFileLimit);
// The path of the log file in use; empty when there is none.
std::string LogFilePath();
// Closes the log file, if any; lines go to the console only again.
void LogToFileEnd();

// While one lives, the JSON log names this job in every line; the job's own messages and
// those of its heartbeat alike. One job at a time.
class TLogJobScope {
public:
  explicit TLogJobScope(const std::string& jobId);
  ~TLogJobScope();
  TLogJobScope(const TLogJobScope&) = delete;
  TLogJobScope& operator=(const TLogJobScope&) = delete;
};

// The local date and time as ISO 8601 with the offset: "2027-01-04T23:08:28+01:00".
std::string IsoLocalTime();
// One line of the log file, without its line end.
std::string LogFileLine(TLogFormat format, const std::string& time, TLogLevel level, std::string_view text,
                        const std::string& jobId);

class TLogFile {
public:
  // Opens path for appending (created when missing; its folder must exist). Raises
  // ERelayError "Cannot open the log file %s: %s" with the path and the system's reason.
  explicit TLogFile(std::string path, int64_t limit = kLogFileLimit);

  // Writes one line and flushes it. Once the file has reached the limit it is renamed to
  // path + ".1" (replacing the old one) and a new file started before the line is written.
  // Never raises: a log that cannot be written must not stop the connector. False when the
  // line could not be written (FailureText says why); a file that failed, to open or to
  // take a line, is opened again for the next line, and a rotation that failed is tried
  // again then.
  bool WriteLine(std::string_view line);
  const std::string& FailureText() const { return Failure; }
  const std::string& PathName() const { return Path; }

private:
  void Rotate();
  void Reopen();

  std::string Path;
  int64_t Limit;
  int64_t Size = 0;
  FilePtr File;
  std::string Failure;
};

}  // namespace relay
