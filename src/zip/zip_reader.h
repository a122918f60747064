// Reads a zip's central directory and streams the content of its entries, checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/files.h"

namespace relay::zip {

struct TZipEntry {
  std::string Name;     // the decoded name, as listed and as extracted
  std::string RawName;  // the name's bytes in the central directory when they differ from Name
  uint16_t MadeBy = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t Crc32 = 0;
  uint32_t ExternalAttributes = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;  // position in the file, any prefix counted
  uint64_t RegionEnd = 0;          // where the next entry (or the central directory) begins

  // A name ending with a separator, or folder attributes of MS-DOS or Unix. Nothing else
  // matters: an entry marked as a link is an ordinary file holding the link's target text.
  bool IsFolder() const;
  // The name's bytes in the central directory.
  const std::string& StoredName() const { return RawName.empty() ? Name : RawName; }
};

// Content of an entry, chunk by chunk, in order.
using TChunkSink = std::function<void(const char* data, size_t size)>;

// Opening reads and checks the central directory: a missing file, something that is no
// zip, a damaged directory, overlapping entries or a spanned zip raise ERelayError. The
// file stays open until the reader goes.
class TZipReader {
public:
  explicit TZipReader(const std::string& zipPath);
  // Another reader of the same zip, for another thread: a file position and buffers of its
  // own and no entries; it reads this reader's. The directory is not read again. Raises like
  // the constructor, and when the file is no longer the size it was.
  std::unique_ptr<TZipReader> OpenAgain() const;
  const std::vector<TZipEntry>& Entries() const { return FEntries; }
  // Hands the entries over; the reader is then left without any.
  std::vector<TZipEntry> TakeEntries() { return std::move(FEntries); }
  // Raises, naming the entry, when it is encrypted or compressed in a way not supported.
  static void CheckSupported(const TZipEntry& entry);
  // Streams the entry's content to sink; raises naming the entry when its local header does
  // not match, its data is damaged, or its size or CRC-32 differs from the directory's.
  void ReadEntry(const TZipEntry& entry, const TChunkSink& sink);

private:
  struct TEnd;
  struct TOpenAgain {};
  TZipReader(const TZipReader& source, TOpenAgain);
  void Open();
  std::string ReadAt(int64_t offset, size_t size);
  std::string ReadNext(size_t size);
  TEnd FindEnd();
  void ReadZip64End(TEnd& end);
  int64_t LocateCentralDirectory(const TEnd& end);
  void ReadCentralDirectory(const TEnd& end, int64_t start);
  void CheckRegions(int64_t centralStart);
  int64_t DataStart(const TZipEntry& entry);
  void CopyStored(const TZipEntry& entry, uint32_t& crc, uint64_t& size, const TChunkSink& sink);
  void InflateDeflated(const TZipEntry& entry, uint32_t& crc, uint64_t& size, const TChunkSink& sink);
  [[noreturn]] void Damaged(const std::string& detail) const;

  std::string FPath;
  FilePtr FFile;
  int64_t FSize = 0;
  int64_t FBase = 0;  // bytes before the zip proper (a prefix such as a self-extractor)
  std::vector<TZipEntry> FEntries;
  std::vector<unsigned char> FIn;
  std::vector<unsigned char> FOut;
};

// The messages that name an entry.
[[noreturn]] void RaiseEntryError(const TZipEntry& entry, const std::string& what);

}  // namespace relay::zip
