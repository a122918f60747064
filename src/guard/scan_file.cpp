// The scans' reused read buffers, the shared rules of their reads, and the text a scan makes of the bytes read.
#include "guard/scan_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "base/text.h"
#include "guard/source_scan.h"
#include "os/paths.h"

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

void TScanBuffer::WaitForLargeBufferTurn(size_t size) {
  if (size > kLargeScanBuffer && !FLargeTurn.owns_lock())
    FLargeTurn = std::unique_lock<std::recursive_mutex>(LargeScanBufferTurn());
}

void TScanBuffer::EnsureSize(size_t size, size_t kept) {
  if (FSize >= size) return;
  kept = std::min(kept, FSize);
  // A buffer that grows while it holds bytes (a file that grew while it was read whole, a
  // comment longer than a piece) at least doubles, so that the bytes copied stay within twice
  // the final size. Otherwise a quarter more than asked: the pieces' size bounds the growth,
  // and doubling would overshoot it.
  size_t grown = kept > 0 ? std::max(size + size / 4, FSize * 2) : size + size / 4;
  // Bytes not kept are not needed: letting them go first spares copying them.
  if (kept == 0) FData.reset();
  WaitForLargeBufferTurn(grown);
  std::unique_ptr<char[]> data(new char[grown]);
  if (kept > 0) std::memcpy(data.get(), FData.get(), kept);
  FData = std::move(data);
  FSize = grown;
}

void TScanBuffer::Release() {
  FData.reset();
  FSize = 0;
  if (FLargeTurn.owns_lock()) FLargeTurn.unlock();
}

size_t TScanFileReader::Read(char* data, size_t size) {
  if (FAtEnd || size == 0) return 0;
  size_t got = ReadSome(data, size);
  FRead += got;
  CheckScannedSize(FFileName, FRead);  // a file that grows while it is read
  FAtEnd = got < size;
  return got;
}

size_t ReadFileInto(const std::string& fileName, TScanBuffer& buffer) {
  TScanFileReader file(fileName);
  // One byte more than the file holds, so that a file that has not grown is read in one call.
  buffer.EnsureSize(static_cast<size_t>(file.Size()) + 1);
  size_t used = 0;
  while (!file.AtEnd()) {
    if (used == buffer.Size()) buffer.EnsureSize(used + 1, used);
    used += file.Read(buffer.Data() + used, buffer.Size() - used);
  }
  return used;
}

std::string_view MakeScanText(char* p, size_t used) {
  size_t in = 0, out = 0;
  // Plain ASCII needs no change: eight bytes at a time are moved (or, before the first change,
  // left where they are); only a group holding a zero or a high byte is done byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  while (in + 8 <= used) {
    uint64_t w;
    std::memcpy(&w, p + in, 8);
    if ((((w - kOnes) | w) & kHighs) == 0) {
      if (out != in) std::memcpy(p + out, &w, 8);
      in += 8;
      out += 8;
      continue;
    }
    for (size_t end = in + 8; in < end; ++in) {
      unsigned char c = static_cast<unsigned char>(p[in]);
      if (c != 0) p[out++] = c < 128 ? static_cast<char>(c) : '?';
    }
  }
  for (; in < used; ++in) {
    unsigned char c = static_cast<unsigned char>(p[in]);
    if (c != 0) p[out++] = c < 128 ? static_cast<char>(c) : '?';
  }
  return std::string_view(p, out);
}

std::string_view ReadScanInto(const std::string& fileName, TScanBuffer& buffer) {
  // The read may replace the buffer, so its address is taken only afterwards.
  size_t used = ReadFileInto(fileName, buffer);
  return MakeScanText(buffer.Data(), used);
}

TScanBuffer& ThreadScanBuffer() {
  thread_local TScanBuffer buffer;
  return buffer;
}

namespace {

void BlankedScanText(char* bytes, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (bytes[k] == '\0') bytes[k] = kZeroByteMark;
    else if (static_cast<unsigned char>(bytes[k]) >= 128) bytes[k] = '?';
  }
}

}  // namespace

size_t ToWalkText(TWalkText form, char* bytes, size_t count) {
  if (form == TWalkText::Dropped) return MakeScanText(bytes, count).size();
  if (form == TWalkText::Blanked) BlankedScanText(bytes, count);
  return count;
}

std::string ReadScanText(const std::string& fileName) {
  TScanBuffer buffer;
  return std::string(ReadScanInto(fileName, buffer));
}

void ReleaseScanBuffer() {
  ThreadScanBuffer().Release();
  CloseScanFolder();
}

}  // namespace relay
