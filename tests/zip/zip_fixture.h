// Builds small zip files byte by byte for the reader's tests, damaged on purpose where asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip/zip_format.h"
#include "zip/zlib_streams.h"

namespace relay::test {

struct TFixtureEntry {
  std::string Name;                      // the central directory's name bytes
  std::optional<std::string> LocalName;  // a different name in the local header
  std::string Content;
  uint16_t Method = zip::kMethodDeflate;
  uint16_t Flags = 0;
  uint16_t MadeBy = 20;
  uint32_t External = 0;
  std::string Extra;                      // central and local extra fields
  bool Zip64 = false;                     // sizes and offset only in the ZIP64 extra field
  bool DataDescriptor = false;            // sizes and CRC after the data (with its signature)
  std::optional<uint32_t> Crc;            // a wrong CRC-32 in the directory
  std::optional<uint64_t> Size;           // a wrong size in the directory
  std::optional<uint64_t> LocalOffset;    // a wrong local header offset in the directory
  std::optional<std::string> StoredData;  // raw bytes instead of the content's own encoding
};

struct TFixtureZip {
  std::vector<TFixtureEntry> Entries;
  std::string Prefix;    // bytes before the zip proper (offsets ignore them)
  bool Zip64End = false;  // ZIP64 end record and locator, classic values saturated
  std::optional<uint64_t> CentralOffset;  // a wrong directory offset
  std::optional<uint64_t> EntryCount;     // a wrong entry count (ZIP64 end only)
  uint16_t Disk = 0;
};

// Deflate data as zlib writes it (raw, no wrapper): the reader must take more than our own.
inline std::string RawDeflate(const std::string& content) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(content.size() + content.size() / 100 + 1024, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  s.avail_in = static_cast<uInt>(content.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

inline std::string Zip64Extra(const std::vector<uint64_t>& values) {
  std::string extra;
  zip::Put16(extra, zip::kExtraZip64);
  zip::Put16(extra, static_cast<uint16_t>(values.size() * 8));
  for (uint64_t v : values) zip::Put64(extra, v);
  return extra;
}

inline std::string UnicodePathExtra(const std::string& headerName, const std::string& unicodeName) {
  std::string extra;
  zip::Put16(extra, zip::kExtraUnicodePath);
  zip::Put16(extra, static_cast<uint16_t>(5 + unicodeName.size()));
  extra += '\x01';
  zip::Put32(extra, zip::UpdateCrc32(0, headerName));
  extra += unicodeName;
  return extra;
}

inline std::string BuildZip(const TFixtureZip& zip) {
  using namespace relay::zip;
  std::string body, central;
  for (const TFixtureEntry& e : zip.Entries) {
    std::string data = e.StoredData ? *e.StoredData : e.Method == kMethodDeflate ? RawDeflate(e.Content) : e.Content;
    uint32_t crc = e.Crc ? *e.Crc : UpdateCrc32(0, e.Content);
    uint64_t size = e.Size ? *e.Size : e.Content.size();
    uint64_t offset = body.size();
    std::string localName = e.LocalName ? *e.LocalName : e.Name;
    std::string localExtra = e.Extra + (e.Zip64 ? Zip64Extra({size, data.size()}) : std::string());
    uint16_t flags = e.Flags | (e.DataDescriptor ? kFlagDataDescriptor : 0);
    Put32(body, kLocalHeaderSig);
    Put16(body, e.Zip64 ? 45 : 20);
    Put16(body, flags);
    Put16(body, e.Method);
    Put32(body, 0);  // time and date
    Put32(body, e.DataDescriptor ? 0 : crc);
    Put32(body, e.DataDescriptor ? 0 : e.Zip64 ? kMax32 : static_cast<uint32_t>(data.size()));
    Put32(body, e.DataDescriptor ? 0 : e.Zip64 ? kMax32 : static_cast<uint32_t>(size));
    Put16(body, static_cast<uint16_t>(localName.size()));
    Put16(body, static_cast<uint16_t>(localExtra.size()));
    body += localName + localExtra + data;
    if (e.DataDescriptor) {
      Put32(body, 0x08074b50);
      Put32(body, crc);
      Put32(body, static_cast<uint32_t>(data.size()));
      Put32(body, static_cast<uint32_t>(size));
    }
    uint64_t centralOffset = e.LocalOffset ? *e.LocalOffset : offset;
    std::string centralExtra = e.Extra + (e.Zip64 ? Zip64Extra({size, data.size(), centralOffset}) : std::string());
    Put32(central, kCentralHeaderSig);
    Put16(central, e.MadeBy);
    Put16(central, e.Zip64 ? 45 : 20);
    Put16(central, flags);
    Put16(central, e.Method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, e.Zip64 ? kMax32 : static_cast<uint32_t>(data.size()));
    Put32(central, e.Zip64 ? kMax32 : static_cast<uint32_t>(size));
    Put16(central, static_cast<uint16_t>(e.Name.size()));
    Put16(central, static_cast<uint16_t>(centralExtra.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.External);
    Put32(central, e.Zip64 ? kMax32 : static_cast<uint32_t>(centralOffset));
    central += e.Name + centralExtra;
  }
  uint64_t centralStart = zip.CentralOffset ? *zip.CentralOffset : body.size();
  uint64_t count = zip.EntryCount ? *zip.EntryCount : zip.Entries.size();
  std::string end;
  if (zip.Zip64End) {
    uint64_t zip64End = body.size() + central.size();
    Put32(end, kZip64EndSig);
    Put64(end, 44);
    Put16(end, 45);
    Put16(end, 45);
    Put32(end, zip.Disk);
    Put32(end, zip.Disk);
    Put64(end, count);
    Put64(end, count);
    Put64(end, central.size());
    Put64(end, centralStart);
    Put32(end, kZip64LocatorSig);
    Put32(end, 0);
    Put64(end, zip64End);
    Put32(end, 1);
  }
  Put32(end, kEndSig);
  Put16(end, zip.Zip64End ? kMax16 : zip.Disk);
  Put16(end, zip.Zip64End ? kMax16 : zip.Disk);
  Put16(end, zip.Zip64End ? kMax16 : static_cast<uint16_t>(count));
  Put16(end, zip.Zip64End ? kMax16 : static_cast<uint16_t>(count));
  Put32(end, zip.Zip64End ? kMax32 : static_cast<uint32_t>(central.size()));
  Put32(end, zip.Zip64End ? kMax32 : static_cast<uint32_t>(centralStart));
  Put16(end, 0);
  return zip.Prefix + body + central + end;
}

}  // namespace relay::test
