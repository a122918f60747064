// Writes a zip of Deflated pieces: UTF-8 names, Unix modes, ZIP64 where sizes, offsets or the count need it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/files.h"

namespace relay::zip {

// One piece of a file's content, Deflated on its own (on another thread), with what the
// entry's headers need of it.
struct TDeflatedPiece {
  std::string Data;
  uint32_t Crc32 = 0;
  uint64_t Size = 0;  // uncompressed
};

class TZipWriter {
public:
  explicit TZipWriter(const std::string& zipPath);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Starts an entry whose content follows as pieces in order, the last marked as such.
  // expectedSize decides whether a content that spans pieces gets room for ZIP64 sizes; an
  // entry of one piece gets its header written once, with the right values.
  void BeginEntry(const std::string& entryName, uint64_t expectedSize, bool executable);
  void AddPiece(const TDeflatedPiece& piece, bool last);
  void Finish();

private:
  struct TCentralEntry {
    std::string Name;
    uint32_t Crc32 = 0;
    uint64_t Compressed = 0;
    uint64_t Uncompressed = 0;
    uint64_t Offset = 0;
    uint32_t Mode = 0;
  };
  void WriteLocalHeader(const TCentralEntry& entry, bool zip64);
  void PatchLocalHeader(const TCentralEntry& entry, bool zip64);
  void WriteBytes(const void* data, size_t size);
  void WriteCentralEntry(std::string& out, const TCentralEntry& entry);
  void WriteEndRecords(uint64_t centralStart, uint64_t centralSize);
  [[noreturn]] void RaiseWriteError();

  std::string FPath;
  FilePtr FFile;
  uint16_t FDosTime = 0;
  uint16_t FDosDate = 0;
  uint64_t FPosition = 0;
  bool FFinished = false;
  std::vector<TCentralEntry> FEntries;
  TCentralEntry FOpen;  // the entry being added
  uint64_t FOpenExpected = 0;
  bool FOpenStarted = false;  // its local header is written
  bool FOpenZip64 = false;
};

}  // namespace relay::zip
