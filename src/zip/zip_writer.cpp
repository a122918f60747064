// The zip writer: local headers, Deflated pieces, the central directory, the end records.
#include "zip/zip_writer.h"

#include <ctime>

#include "base/errors.h"
#include "base/text.h"
#include "os/files.h"
#include "zip/zip_format.h"
#include "zip/zlib_streams.h"

namespace relay::zip {

namespace {

constexpr size_t kChunkSize = 64 * 1024;
// Deflate can grow incompressible data slightly, and a file can grow while it is read: an
// entry this close to 4 GiB gets room for ZIP64 sizes in its local header from the start.
constexpr uint64_t kZip64LocalThreshold = kMax32 - 64 * 1024 * 1024;
// Entries claim a Unix origin: Info-ZIP unzip recodes the names of MS-DOS entries from an
// OEM code page even when they are flagged as UTF-8, and only Unix attributes carry the run
// bit that unzip and bsdtar restore.
constexpr uint16_t kMadeBy = kHostUnix << 8;

bool NeedsZip64(uint64_t value) { return value >= kMax32; }

void LocalDosTime(uint16_t& time, uint16_t& date) {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (local == nullptr || local->tm_year < 80) {
    time = 0, date = (1 << 5) | 1;  // 1980-01-01, the earliest the format can say
    return;
  }
  time = static_cast<uint16_t>((local->tm_hour << 11) | (local->tm_min << 5) | (local->tm_sec / 2));
  date = static_cast<uint16_t>(((local->tm_year - 80) << 9) | ((local->tm_mon + 1) << 5) | local->tm_mday);
}

}  // namespace

TZipWriter::TZipWriter(const std::string& zipPath) : FPath(zipPath) {
  FFile = OpenFile(zipPath, "wb");
  if (!FFile) throw ERelayError(Format("Cannot create file \"%s\". %s", zipPath.c_str(), LastFileErrorText().c_str()));
  std::setvbuf(FFile.get(), nullptr, _IOFBF, kChunkSize);
  LocalDosTime(FDosTime, FDosDate);
}

TZipWriter::~TZipWriter() {
  if (FFinished) return;
  FFile.reset();
  DeleteFileAt(FPath);
}

void TZipWriter::RaiseWriteError() {
  throw ERelayError(Format("Cannot write file \"%s\". %s", FPath.c_str(), LastFileErrorText().c_str()));
}

void TZipWriter::WriteBytes(const void* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, FFile.get()) != size) RaiseWriteError();
  FPosition += size;
}

void TZipWriter::WriteLocalHeader(const TCentralEntry& entry, bool zip64) {
  std::string header;
  Put32(header, kLocalHeaderSig);
  Put16(header, zip64 ? kVersionZip64 : kVersionDeflate);
  Put16(header, kFlagUtf8);
  Put16(header, kMethodDeflate);
  Put16(header, FDosTime);
  Put16(header, FDosDate);
  Put32(header, entry.Crc32);
  Put32(header, zip64 ? kMax32 : static_cast<uint32_t>(entry.Compressed));
  Put32(header, zip64 ? kMax32 : static_cast<uint32_t>(entry.Uncompressed));
  Put16(header, static_cast<uint16_t>(entry.Name.size()));
  Put16(header, zip64 ? 20 : 0);
  header += entry.Name;
  if (zip64) {
    Put16(header, kExtraZip64);
    Put16(header, 16);
    Put64(header, entry.Uncompressed);
    Put64(header, entry.Compressed);
  }
  WriteBytes(header.data(), header.size());
}

// The CRC and sizes are known only after the content went by; they are written into the
// header that was left for them.
void TZipWriter::PatchLocalHeader(const TCentralEntry& entry, bool zip64) {
  std::string sizes;
  Put32(sizes, entry.Crc32);
  if (!zip64) {
    Put32(sizes, static_cast<uint32_t>(entry.Compressed));
    Put32(sizes, static_cast<uint32_t>(entry.Uncompressed));
  }
  if (!SeekFile(FFile.get(), static_cast<int64_t>(entry.Offset + 14)) ||
      std::fwrite(sizes.data(), 1, sizes.size(), FFile.get()) != sizes.size())
    RaiseWriteError();
  if (zip64) {
    std::string extra;
    Put64(extra, entry.Uncompressed);
    Put64(extra, entry.Compressed);
    if (!SeekFile(FFile.get(), static_cast<int64_t>(entry.Offset + kLocalHeaderSize + entry.Name.size() + 4)) ||
        std::fwrite(extra.data(), 1, extra.size(), FFile.get()) != extra.size())
      RaiseWriteError();
  }
  if (!SeekFile(FFile.get(), static_cast<int64_t>(FPosition))) RaiseWriteError();
}

void TZipWriter::BeginEntry(const std::string& entryName, uint64_t expectedSize, bool executable) {
  if (entryName.size() > kMax16) throw ERelayError(Format("The zip entry name \"%s\" is too long.", entryName.c_str()));
  FOpen = TCentralEntry();
  FOpen.Name = entryName;
  FOpen.Offset = FPosition;
  // An ordinary file that others may read, and that everyone may run when it could be run
  // where it was packed.
  FOpen.Mode = (kUnixRegular | (executable ? 0755u : 0644u)) << 16;
  FOpenExpected = expectedSize;
  FOpenStarted = false;
}

// An entry of one piece is written with its header's final values. One that spans pieces
// gets its header first and the CRC and sizes patched in once the last piece went by.
void TZipWriter::AddPiece(const TDeflatedPiece& piece, bool last) {
  FOpen.Crc32 = CombineCrc32(FOpen.Crc32, piece.Crc32, piece.Size);
  FOpen.Uncompressed += piece.Size;
  FOpen.Compressed += piece.Data.size();
  bool spans = FOpenStarted || !last;
  if (!FOpenStarted) {
    FOpenZip64 = spans ? FOpenExpected >= kZip64LocalThreshold
                       : NeedsZip64(FOpen.Compressed) || NeedsZip64(FOpen.Uncompressed);
    WriteLocalHeader(FOpen, FOpenZip64);
    FOpenStarted = true;
  }
  WriteBytes(piece.Data.data(), piece.Data.size());
  if (!last) return;
  if (spans) {
    if (!FOpenZip64 && (NeedsZip64(FOpen.Compressed) || NeedsZip64(FOpen.Uncompressed)))
      throw ERelayError(Format("The zip entry \"%s\" outgrew the size it was started with.", FOpen.Name.c_str()));
    PatchLocalHeader(FOpen, FOpenZip64);
  }
  FEntries.push_back(std::move(FOpen));
  FOpenStarted = false;
}

void TZipWriter::WriteCentralEntry(std::string& out, const TCentralEntry& entry) {
  std::string zip64;
  if (NeedsZip64(entry.Uncompressed)) Put64(zip64, entry.Uncompressed);
  if (NeedsZip64(entry.Compressed)) Put64(zip64, entry.Compressed);
  if (NeedsZip64(entry.Offset)) Put64(zip64, entry.Offset);
  Put32(out, kCentralHeaderSig);
  Put16(out, kMadeBy | (zip64.empty() ? kVersionDeflate : kVersionZip64));
  Put16(out, zip64.empty() ? kVersionDeflate : kVersionZip64);
  Put16(out, kFlagUtf8);
  Put16(out, kMethodDeflate);
  Put16(out, FDosTime);
  Put16(out, FDosDate);
  Put32(out, entry.Crc32);
  Put32(out, NeedsZip64(entry.Compressed) ? kMax32 : static_cast<uint32_t>(entry.Compressed));
  Put32(out, NeedsZip64(entry.Uncompressed) ? kMax32 : static_cast<uint32_t>(entry.Uncompressed));
  Put16(out, static_cast<uint16_t>(entry.Name.size()));
  Put16(out, static_cast<uint16_t>(zip64.empty() ? 0 : zip64.size() + 4));
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, entry.Mode);
  Put32(out, NeedsZip64(entry.Offset) ? kMax32 : static_cast<uint32_t>(entry.Offset));
  out += entry.Name;
  if (!zip64.empty()) {
    Put16(out, kExtraZip64);
    Put16(out, static_cast<uint16_t>(zip64.size()));
    out += zip64;
  }
}

void TZipWriter::WriteEndRecords(uint64_t centralStart, uint64_t centralSize) {
  uint64_t count = FEntries.size();
  bool zip64 = count >= kMax16 || NeedsZip64(centralStart) || NeedsZip64(centralSize);
  std::string out;
  if (zip64) {
    uint64_t zip64End = FPosition;
    Put32(out, kZip64EndSig);
    Put64(out, kZip64EndSize - 12);
    Put16(out, kMadeBy | kVersionZip64);
    Put16(out, kVersionZip64);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, centralSize);
    Put64(out, centralStart);
    Put32(out, kZip64LocatorSig);
    Put32(out, 0);
    Put64(out, zip64End);
    Put32(out, 1);
  }
  uint16_t count16 = count >= kMax16 ? kMax16 : static_cast<uint16_t>(count);
  Put32(out, kEndSig);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count16);
  Put16(out, count16);
  Put32(out, NeedsZip64(centralSize) ? kMax32 : static_cast<uint32_t>(centralSize));
  Put32(out, NeedsZip64(centralStart) ? kMax32 : static_cast<uint32_t>(centralStart));
  Put16(out, 0);  // comment
  WriteBytes(out.data(), out.size());
}

void TZipWriter::Finish() {
  uint64_t centralStart = FPosition;
  std::string central;
  for (const TCentralEntry& entry : FEntries) {
    WriteCentralEntry(central, entry);
    if (central.size() >= kChunkSize) {
      WriteBytes(central.data(), central.size());
      central.clear();
    }
  }
  WriteBytes(central.data(), central.size());
  WriteEndRecords(centralStart, FPosition - centralStart);
  if (std::fclose(FFile.release()) != 0) RaiseWriteError();
  FFinished = true;
}

}  // namespace relay::zip
