// The sizing rule of the scans' reused read buffer.
#include "guard/scan_file.h"

namespace relay {

void FitScanBuffer(std::string& buffer, size_t fileSize) {
  size_t expected = fileSize + 1;
  if (buffer.size() >= expected) return;
  // The old bytes are not needed: letting them go first spares copying them.
  std::string().swap(buffer);
  buffer.resize(expected + expected / 4);
}

}  // namespace relay
