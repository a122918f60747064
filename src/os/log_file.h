// The log's copy in a file: appended, UTF-8 with the platform's line ends, one old file kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/files.h"

namespace relay {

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
