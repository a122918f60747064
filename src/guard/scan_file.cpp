// The sizing rules of the scans' reused read buffer.
#include "guard/scan_file.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"

namespace relay {

void CheckScannedSize(const std::string& fileName, uint64_t bytesSoFar) {
  if (bytesSoFar > kMaxScannedFileBytes)
    throw ERelayError(
        Format("%s is larger than 64 MiB; a job's source files must be smaller.", ExtractFileName(fileName).c_str()));
}

namespace {

// Recursive, so that a thread holding a large buffer may read into a second one itself.
std::recursive_mutex& LargeScanBufferTurn() {
  static std::recursive_mutex turn;
  return turn;
}

}  // namespace

void TScanBuffer::TakeLargeTurn(size_t size) {
  if (size > kLargeScanBuffer && !FLargeTurn.owns_lock())
    FLargeTurn = std::unique_lock<std::recursive_mutex>(LargeScanBufferTurn());
}

void TScanBuffer::Fit(size_t size) {
  if (FSize >= size) return;
  // At least doubled, so that the pages touched while a thread's buffer grows to the largest
  // file (each fresh page costs the kernel a fault and a clearing) stay within twice its size.
  size_t grown = std::max(size + size / 4, FSize * 2);
  // The old bytes are not needed: letting them go first spares copying them.
  FData.reset();
  TakeLargeTurn(grown);
  FData.reset(new char[grown]);
  FSize = grown;
}

void TScanBuffer::Double(size_t kept) {
  size_t doubled = std::max<size_t>(FSize * 2, 64);
  TakeLargeTurn(doubled);
  std::unique_ptr<char[]> data(new char[doubled]);
  if (kept > 0) std::memcpy(data.get(), FData.get(), std::min(kept, FSize));
  FData = std::move(data);
  FSize = doubled;
}

void TScanBuffer::Release() {
  FData.reset();
  FSize = 0;
  if (FLargeTurn.owns_lock()) FLargeTurn.unlock();
}

void FitScanBuffer(TScanBuffer& buffer, const std::string& fileName, uint64_t fileSize) {
  CheckScannedSize(fileName, fileSize);
  buffer.Fit(static_cast<size_t>(fileSize) + 1);
}

}  // namespace relay
