// Fuzz target: any bytes as the Deflate data of a job zip's one entry, whose name and stated
// CRC-32 and size come from the input too. The zip around the data is well formed, so every
// input reaches the inflate path: listed, name-checked, its totals checked, read entry by
// entry and extracted. Where libdeflate, a second inflater, unpacks the data and the
// directory states what it gives, the reader must give the same bytes.
#include <libdeflate.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "guard/zip_check.h"
#include "os/files.h"
#include "os/paths.h"
#include "zip/zip_archive.h"
#include "zip/zip_reader.h"
#include "zip/zlib_streams.h"

namespace {

using namespace relay;

constexpr size_t kReferenceLimit = 1 << 20;

const std::string& Scratch() {
  static const std::string folder = [] {
    std::string path =
        JoinPath(FsString(std::filesystem::temp_directory_path()), "relay-inflate-fuzz-" + std::to_string(getpid()));
    ForceDirectories(path);
    return path;
  }();
  return folder;
}

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct TEntryInput {
  std::string Name;
  uint32_t Crc = 0;
  uint32_t Size = 0;
  std::string Data;
};

// Input: flags byte, name length and name, then (unless flag 1: taken from libdeflate's
// reading) CRC-32 and size, then the Deflate data.
bool TakeInput(const uint8_t* data, size_t size, TEntryInput& entry, bool& reference, std::string& unpacked) {
  if (size < 2) return false;
  reference = (data[0] & 1) != 0;
  size_t nameLength = data[1] % 64, at = 2;
  if (size < at + nameLength) return false;
  entry.Name.assign(reinterpret_cast<const char*>(data + at), nameLength);
  at += nameLength;
  if (!reference) {
    if (size < at + 8) return false;
    for (int i = 0; i < 4; ++i) entry.Crc |= uint32_t(data[at + i]) << (8 * i);
    for (int i = 0; i < 4; ++i) entry.Size |= uint32_t(data[at + 4 + i]) << (8 * i);
    at += 8;
  }
  entry.Data.assign(reinterpret_cast<const char*>(data + at), size - at);
  if (!reference) return true;
  unpacked.resize(kReferenceLimit);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t inBytes = 0, outBytes = 0;
  libdeflate_result result = libdeflate_deflate_decompress_ex(d, entry.Data.data(), entry.Data.size(),
                                                              unpacked.data(), unpacked.size(), &inBytes, &outBytes);
  libdeflate_free_decompressor(d);
  reference = result == LIBDEFLATE_SUCCESS;
  unpacked.resize(reference ? outBytes : 0);
  entry.Crc = zip::UpdateCrc32(0, unpacked);
  entry.Size = static_cast<uint32_t>(unpacked.size());
  return true;
}

std::string ZipOf(const TEntryInput& entry) {
  std::string zip;
  auto common = [&] {
    Put(zip, 20, 2);      // version needed
    Put(zip, 0x800, 2);   // UTF-8 name
    Put(zip, 8, 2);       // Deflate
    Put(zip, 0x5421, 4);  // time and date
    Put(zip, entry.Crc, 4);
    Put(zip, entry.Data.size(), 4);
    Put(zip, entry.Size, 4);
    Put(zip, entry.Name.size(), 2);
    Put(zip, 0, 2);  // extra field
  };
  Put(zip, 0x04034b50, 4);
  common();
  zip += entry.Name + entry.Data;
  const size_t central = zip.size();
  Put(zip, 0x02014b50, 4);
  Put(zip, 0x031E, 2);  // made by Unix
  common();
  Put(zip, 0, 2);  // comment
  Put(zip, 0, 2);  // disk
  Put(zip, 0, 2);  // internal attributes
  Put(zip, uint64_t(0100644) << 16, 4);
  Put(zip, 0, 4);  // local header offset
  zip += entry.Name;
  const size_t centralSize = zip.size() - central;
  Put(zip, 0x06054b50, 4);
  Put(zip, 0, 4);
  Put(zip, 1, 2);
  Put(zip, 1, 2);
  Put(zip, centralSize, 4);
  Put(zip, central, 4);
  Put(zip, 0, 2);
  return zip;
}

// The reader's bytes of the one entry, or false with the error it raised; opened tells whether
// the error came from the data rather than from the directory or the name.
bool ReadOnce(const std::string& zipPath, std::string& content, std::string& error, bool& folder, bool& opened) {
  try {
    zip::TZipReader reader(zipPath);
    if (reader.Entries().size() != 1) abort();
    folder = reader.Entries()[0].IsFolder();
    zip::TZipReader::CheckSupported(reader.Entries()[0]);
    opened = true;
    reader.ReadEntry(reader.Entries()[0], [&](const char* data, size_t size) { content.append(data, size); });
    return true;
  } catch (const ERelayError& e) {
    error = e.what();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEntryInput entry;
  bool reference = false;
  std::string unpacked;
  if (!TakeInput(data, size, entry, reference, unpacked)) return 0;
  const std::string zipPath = JoinPath(Scratch(), "input.zip"), target = JoinPath(Scratch(), "src");
  WriteFileBytes(zipPath, ZipOf(entry));

  std::string content, error;
  bool folder = false, opened = false;
  bool read = ReadOnce(zipPath, content, error, folder, opened);
  if (read && (content.size() != entry.Size || zip::UpdateCrc32(0, content) != entry.Crc)) abort();
  // zlib may refuse a stream libdeflate takes, never read it differently.
  if (reference && read && content != unpacked) abort();
  if (reference && opened && !read && error.find("compressed data is invalid") == std::string::npos) {
    std::fprintf(stderr, "libdeflate read the data, the reader did not: %.*s\n", static_cast<int>(error.size()), error.data());
    abort();
  }
  try {
    TZipListing listing = ListZip(zipPath);
    std::string message;
    if (CheckZipEntries(listing.Names, message) && CheckZipTotals(listing.Bytes, listing.Files, message)) {
      ZipExtractAll(zipPath, target);
      if (!read && !folder) abort();  // extraction reads what the reader could not
    }
  } catch (const ERelayError&) {
    // A refusal with a message is the expected outcome of a damaged entry.
  }
  std::error_code ec;
  std::filesystem::remove_all(FsPath(target), ec);
  return 0;
}
