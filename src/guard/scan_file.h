// The scans' reads: whole files or pieces, into a buffer reused from file to file, and the text made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace relay {

// A read buffer reused from file to file. Fresh memory is never filled before a read writes
// it, so pages beyond what the files need are never touched.
// Sources are mostly far below a MiB; a buffer larger than kLargeScanBuffer is held by one
// thread of the process at a time (the others wait in EnsureSize), so that the scan's threads
// do not each hold a copy of one of a project's few large files at once. Whoever grows a
// buffer past that size must give it back (Release) before it waits for another thread.
class TScanBuffer {
public:
  static constexpr size_t kLargeScanBuffer = size_t(1) << 20;

  char* Data() { return FData.get(); }
  size_t Size() const { return FSize; }
  // At least size bytes, keeping the first kept bytes of what the buffer held.
  void EnsureSize(size_t size, size_t kept = 0);
  // Gives the memory back, and the turn to hold a large buffer with it.
  void Release();

private:
  void WaitForLargeBufferTurn(size_t size);
  std::unique_ptr<char[]> FData;
  size_t FSize = 0;
  std::unique_lock<std::recursive_mutex> FLargeTurn;
};

// A file opened for a scan, read from its start. Opened so that others may read it meanwhile
// but not write it; only a regular file is read, as a pipe or device placed in a job's folder
// could block or never end. The constructor raises ERelayError "Cannot open file "%s". <reason>"
// or "Cannot read file "%s". <reason>", and refuses a file over kMaxScannedFileBytes; Read
// raises the second, and refuses a file that grows past the limit while it is read.
class TScanFileReader {
public:
  explicit TScanFileReader(const std::string& fileName);
  ~TScanFileReader();
  TScanFileReader(const TScanFileReader&) = delete;
  TScanFileReader& operator=(const TScanFileReader&) = delete;

  // The size the file had when it was opened.
  uint64_t Size() const { return FSize; }
  uint64_t BytesRead() const { return FRead; }
  // Reads up to size bytes into data and returns how many came. A regular file gives fewer
  // bytes than asked only at its end, so AtEnd is true after such a read, with no further call.
  size_t Read(char* data, size_t size);
  bool AtEnd() const { return FAtEnd; }

private:
  size_t ReadSome(char* data, size_t size);  // the platform's read; 0 at the end
  std::string FFileName;
  intptr_t FHandle = -1;
  uint64_t FSize = 0;
  uint64_t FRead = 0;
  bool FAtEnd = false;
};

// Reads every byte of the file into the front of buffer and returns how many there were;
// refuses a file over kMaxScannedFileBytes before holding more of it.
// buffer only ever grows, so its pages are touched once rather than once per file; bytes past
// the returned count are left over from earlier reads. Raises as TScanFileReader does.
size_t ReadFileInto(const std::string& fileName, TScanBuffer& buffer);
// Turns the first used bytes at p into scan text in place and returns it: one character per
// non-zero byte, bytes from 128 up as "?".
std::string_view MakeScanText(char* p, size_t used);
// Reads the file into buffer (as ReadFileInto) and gives its scan text.
std::string_view ReadScanInto(const std::string& fileName, TScanBuffer& buffer);

// How a file's bytes are turned into the text a walk reads.
enum class TWalkText {
  Bytes,    // as they are: a file without zero bytes (the walk masks high bytes where it judges)
  Blanked,  // zero bytes as the blank kZeroByteMark and high bytes as "?", as Free Pascal reads a zero byte
  Dropped,  // the scan text: zero bytes left out, as UTF-16 text reads to the Delphi compiler
};
// What a zero byte becomes in the Blanked form: a blank to the walk, yet told apart where a
// directive is judged, since Free Pascal's reader of directives treats a zero byte otherwise.
inline constexpr char kZeroByteMark = '\x01';
// Turns bytes just read into the walk's text in place and returns how many there are after.
size_t ToWalkText(TWalkText form, char* bytes, size_t count);

// One reused buffer per thread, for the files of one project.
TScanBuffer& ThreadScanBuffer();

// The thread's buffer for the scan of one file. A large buffer goes when that file's scan
// ends, however it ends: the turn to hold one is then another thread's, and no thread waits
// for a turn while it holds one.
class TFileScanBuffer {
public:
  TFileScanBuffer() : FBuffer(ThreadScanBuffer()) {}
  ~TFileScanBuffer() {
    if (FBuffer.Size() > TScanBuffer::kLargeScanBuffer) FBuffer.Release();
  }
  TFileScanBuffer(const TFileScanBuffer&) = delete;
  TFileScanBuffer& operator=(const TFileScanBuffer&) = delete;
  TScanBuffer& Get() { return FBuffer; }

private:
  TScanBuffer& FBuffer;
};

// The readers may keep the folder of the last file they read open on the calling thread; this
// closes it, for the end of a scan, so that nothing of a job's folder stays open.
void CloseScanFolder();

// The largest file a scan reads. A job's sources are far smaller; a larger one could only be
// there to make the connector itself take the machine's memory.
inline constexpr size_t kMaxScannedFileBytes = size_t(64) << 20;

// Raises ERelayError "%s is larger than 64 MiB; a job's source files must be smaller." for a
// file (or what has been read of it) over the limit.
void CheckScannedSize(const std::string& fileName, uint64_t bytesSoFar);

}  // namespace relay
