// Writes a zip: Deflate entries, UTF-8 names, ZIP64 where sizes, offsets or the count need it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "zip/zlib_streams.h"

namespace relay::zip {

// One file's content already Deflated (on another thread), with what its headers need.
struct TDeflatedFile {
  std::string Data;
  uint32_t Crc32 = 0;
  uint64_t Size = 0;
  void Clear() {
    Data.clear();
    Crc32 = 0;
    Size = 0;
  }
};

// Reads a whole file through Deflate into memory; raises the file errors.
TDeflatedFile DeflateFile(const std::string& file, int level);

// The zip is written as entries are added. Finish writes the central directory and closes
// the file; a writer that goes without Finish (an error on the way) removes its file, so no
// half-written zip is left behind.
class TZipWriter {
public:
  TZipWriter(const std::string& zipPath, int level);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Streams the file in 64 KiB pieces; raises "Cannot open file ..." when it cannot be read.
  void AddFile(const std::string& file, const std::string& entryName);
  void AddDeflated(const std::string& entryName, const TDeflatedFile& content);
  void Finish();

private:
  struct TCentralEntry {
    std::string Name;
    uint32_t Crc32 = 0;
    uint64_t Compressed = 0;
    uint64_t Uncompressed = 0;
    uint64_t Offset = 0;
  };
  void AddSmallFile(const std::string& file, std::FILE* source, const std::string& entryName);
  void WriteLocalHeader(const TCentralEntry& entry, bool zip64);
  void PatchLocalHeader(const TCentralEntry& entry, bool zip64);
  void WriteBytes(const void* data, size_t size);
  void WriteCentralEntry(std::string& out, const TCentralEntry& entry);
  void WriteEndRecords(uint64_t centralStart, uint64_t centralSize);
  [[noreturn]] void RaiseWriteError();

  std::string FPath;
  FilePtr FFile;
  int FLevel;
  uint16_t FDosTime = 0;
  uint16_t FDosDate = 0;
  uint64_t FPosition = 0;
  bool FFinished = false;
  std::vector<TCentralEntry> FEntries;
  std::vector<unsigned char> FIn;
  std::vector<unsigned char> FOut;
  TDeflater FDeflater;
  TDeflatedFile FSmall;  // reused, so its memory is touched once
};

}  // namespace relay::zip
