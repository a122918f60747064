// The sizing rules of the scans' reused read buffer.
#include "guard/scan_file.h"

#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"

namespace relay {

void CheckScannedSize(const std::string& fileName, uint64_t bytesSoFar) {
  if (bytesSoFar > kMaxScannedFileBytes)
    throw ERelayError(
        Format("%s is larger than 64 MiB; a job's source files must be smaller.", ExtractFileName(fileName).c_str()));
}

void FitScanBuffer(std::string& buffer, const std::string& fileName, uint64_t fileSize) {
  CheckScannedSize(fileName, fileSize);
  size_t expected = static_cast<size_t>(fileSize) + 1;
  if (buffer.size() >= expected) return;
  // The old bytes are not needed: letting them go first spares copying them.
  std::string().swap(buffer);
  buffer.resize(expected + expected / 4);
}

}  // namespace relay
