// The zip writer: local headers, streamed Deflate data, the central directory, the end records.
#include "zip/zip_writer.h"

#include <ctime>

#include "base/errors.h"
#include "base/file_offsets.h"
#include "base/text.h"
#include "zip/zip_format.h"

namespace relay::zip {

namespace {

constexpr size_t kChunkSize = 64 * 1024;
// Deflate can grow incompressible data slightly, and a file can grow while it is read: an
// entry this close to 4 GiB gets room for ZIP64 sizes in its local header from the start.
constexpr size_t kSmallFile = 1024 * 1024;
constexpr uint64_t kZip64LocalThreshold = kMax32 - 64 * 1024 * 1024;
// Entries claim a Unix origin with an ordinary file's mode: Info-ZIP unzip recodes the
// names of MS-DOS entries from an OEM code page even when they are flagged as UTF-8.
constexpr uint16_t kMadeBy = kHostUnix << 8;
constexpr uint32_t kRegularFileAttributes = (kUnixRegular | 0644) << 16;

[[noreturn]] void RaiseOpenError(const std::string& file) {
  throw ERelayError(Format("Cannot open file \"%s\". %s", file.c_str(), LastFileErrorText().c_str()));
}

[[noreturn]] void RaiseReadError(const std::string& file) {
  throw ERelayError(Format("Cannot read file \"%s\". %s", file.c_str(), LastFileErrorText().c_str()));
}

FilePtr OpenSource(const std::string& file) {
  FilePtr source = OpenFile(file, "rb");
  if (!source) RaiseOpenError(file);
  return source;
}

void AppendBytes(std::string& out, const unsigned char* data, size_t size) {
  out.append(reinterpret_cast<const char*>(data), size);
}

bool NeedsZip64(uint64_t value) { return value >= kMax32; }

// Pushes everything through the deflater that is given, collecting its output in out.
template <typename TSink>
void DeflateChunk(z_stream& stream, const unsigned char* data, size_t size, int flush,
                  std::vector<unsigned char>& out, TSink&& sink) {
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(size);
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, flush);
    if (result == Z_STREAM_ERROR) throw ERelayError("Deflate failed.");
    sink(out.data(), out.size() - stream.avail_out);
  } while (stream.avail_out == 0);
}

// Streams a file through Deflate: every piece of compressed output goes to sink.
template <typename TSink>
void DeflateFileTo(const std::string& file, std::FILE* source, TDeflater& deflater, std::vector<unsigned char>& in,
                   std::vector<unsigned char>& out, uint32_t& crc, uint64_t& size, TSink&& sink) {
  deflater.Reset();
  crc = UpdateCrc32(0, nullptr, 0);
  size = 0;
  for (;;) {
    size_t got = std::fread(in.data(), 1, in.size(), source);
    if (got < in.size() && std::ferror(source)) RaiseReadError(file);
    crc = UpdateCrc32(crc, in.data(), got);
    size += got;
    bool last = got < in.size();
    DeflateChunk(deflater.Stream(), in.data(), got, last ? Z_FINISH : Z_NO_FLUSH, out, sink);
    if (last) return;
  }
}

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

TDeflatedFile DeflateFile(const std::string& file, int level) {
  FilePtr source = OpenSource(file);
  TDeflater deflater(level);
  std::vector<unsigned char> in(kChunkSize), out(kChunkSize);
  TDeflatedFile result;
  DeflateFileTo(file, source.get(), deflater, in, out, result.Crc32, result.Size,
                [&](const unsigned char* data, size_t size) { AppendBytes(result.Data, data, size); });
  return result;
}

TZipWriter::TZipWriter(const std::string& zipPath, int level)
    : FPath(zipPath), FLevel(level), FIn(kChunkSize), FOut(kChunkSize), FDeflater(level) {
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

void TZipWriter::AddFile(const std::string& file, const std::string& entryName) {
  if (entryName.size() > kMax16) throw ERelayError(Format("The zip entry name \"%s\" is too long.", entryName.c_str()));
  FilePtr source = OpenSource(file);
  int64_t expected = SeekFileEnd(source.get());
  if (expected < 0 || !SeekFile(source.get(), 0)) RaiseReadError(file);
  if (expected <= static_cast<int64_t>(kSmallFile)) {
    AddSmallFile(file, source.get(), entryName);
    return;
  }
  TCentralEntry entry;
  entry.Name = entryName;
  entry.Offset = FPosition;
  bool zip64 = static_cast<uint64_t>(expected) >= kZip64LocalThreshold;
  WriteLocalHeader(entry, zip64);
  DeflateFileTo(file, source.get(), FDeflater, FIn, FOut, entry.Crc32, entry.Uncompressed,
                [&](const unsigned char* data, size_t size) {
                  WriteBytes(data, size);
                  entry.Compressed += size;
                });
  if (!zip64 && (NeedsZip64(entry.Compressed) || NeedsZip64(entry.Uncompressed)))
    throw ERelayError(Format("File \"%s\" grew while it was added to the zip.", file.c_str()));
  PatchLocalHeader(entry, zip64);
  FEntries.push_back(std::move(entry));
}

// Most files of a build's output are small: compressed into memory first, their header is
// written once with the right values instead of being patched afterwards.
void TZipWriter::AddSmallFile(const std::string& file, std::FILE* source, const std::string& entryName) {
  FSmall.Clear();
  TDeflatedFile& content = FSmall;
  DeflateFileTo(file, source, FDeflater, FIn, FOut, content.Crc32, content.Size,
                [&](const unsigned char* data, size_t size) { AppendBytes(content.Data, data, size); });
  AddDeflated(entryName, content);
}

void TZipWriter::AddDeflated(const std::string& entryName, const TDeflatedFile& content) {
  if (entryName.size() > kMax16) throw ERelayError(Format("The zip entry name \"%s\" is too long.", entryName.c_str()));
  TCentralEntry entry;
  entry.Name = entryName;
  entry.Offset = FPosition;
  entry.Crc32 = content.Crc32;
  entry.Uncompressed = content.Size;
  entry.Compressed = content.Data.size();
  bool zip64 = NeedsZip64(entry.Compressed) || NeedsZip64(entry.Uncompressed);
  WriteLocalHeader(entry, zip64);
  WriteBytes(content.Data.data(), content.Data.size());
  FEntries.push_back(std::move(entry));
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
  Put32(out, kRegularFileAttributes);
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
