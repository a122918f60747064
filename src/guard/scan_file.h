// Whole-file reads for the scans into a buffer that is reused from file to file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace relay {

// A read buffer reused from file to file. Fresh memory is never filled before a read writes
// it, so pages beyond what the files need are never touched.
// Sources are mostly far below a MiB; a buffer larger than kLargeScanBuffer is held by one
// thread of the process at a time (the others wait in Fit), so that the scan's threads do not
// each hold a copy of one of a project's few large files at once. Whoever grows a buffer past
// that size must give it back (Release) before it waits for another thread.
class TScanBuffer {
public:
  static constexpr size_t kLargeScanBuffer = size_t(1) << 20;

  char* Data() { return FData.get(); }
  size_t Size() const { return FSize; }
  // At least size bytes; what the buffer held is not kept.
  void Fit(size_t size);
  // Twice the size, keeping the first kept bytes (a file that grew while it was read).
  void Double(size_t kept);
  // Gives the memory back, and the turn to hold a large buffer with it.
  void Release();

private:
  void TakeLargeTurn(size_t size);
  std::unique_ptr<char[]> FData;
  size_t FSize = 0;
  std::unique_lock<std::recursive_mutex> FLargeTurn;
};

// Reads every byte of the file into the front of buffer and returns how many there were;
// refuses a file over kMaxScannedFileBytes before holding more of it.
// buffer only ever grows, so its pages are touched once rather than once per file; bytes past
// the returned count are left over from earlier reads. The file is opened so that others may
// read it meanwhile but not write it. Raises ERelayError "Cannot open file "%s". <reason>"
// or "Cannot read file "%s". <reason>".
size_t ReadFileInto(const std::string& fileName, TScanBuffer& buffer);
// ReadFileInto may keep the folder of the last file it read open on the calling thread; this
// closes it, for the end of a scan, so that nothing of a job's folder stays open.
void CloseScanFolder();

// The largest file a scan reads. A job's sources are far smaller; a larger one could only be
// there to make the connector itself take the machine's memory.
inline constexpr size_t kMaxScannedFileBytes = size_t(64) << 20;

// The platform files' shared rules. FitScanBuffer makes buffer hold at least one byte more
// than fileSize, so that a file that has not grown is read in one call (a short read of a
// regular file is its end; where that cannot be told, the end is seen in the next call). Both raise ERelayError "%s is larger than 64 MiB; a job's source files must be
// smaller." for a file (or what has been read of it) over the limit.
void FitScanBuffer(TScanBuffer& buffer, const std::string& fileName, uint64_t fileSize);
void CheckScannedSize(const std::string& fileName, uint64_t bytesSoFar);

}  // namespace relay
