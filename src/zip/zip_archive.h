// The job archive: listing, extracting and writing zip files (our own container code over zlib).
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace relay {

// Appends the name of every entry, in central-directory order. Raises ERelayError for a
// missing, damaged or unsupported zip.
void ZipEntryNames(const std::string& zipPath, TStringList& names);
// A zip's central directory in one read: every entry's name in directory order, and what
// the entries say they unpack to, the sum of their sizes and how many files (folders not
// counted). Extraction holds each entry to its stated size. Raises like ZipEntryNames.
struct TZipListing {
  TStringList Names;
  uint64_t Bytes = 0;
  uint64_t Files = 0;
};
TZipListing ListZip(const std::string& zipPath);
// Writes every entry below folder ("/" read as the separator), streaming, with CRC and size
// checks; links become ordinary files. Makes no name check of its own: run CheckZipEntries.
void ZipExtractAll(const std::string& zipPath, const std::string& folder);
// Writes a new zip (replacing any file) with files[i] stored as entryNames[i], Deflate, UTF-8,
// each entry marked as runnable when its file is (POSIX). Raises "Cannot open file ..." for a
// file that cannot be read; no partial zip is left then.
void ZipCreate(const std::string& zipPath, const TStringList& files, const TStringList& entryNames);

// How ZipCreate works: Deflate level (libdeflate's scale, 0 to 12), and how many helper
// threads compress while the calling thread writes; 0 means one per processor.
struct TZipCreateOptions {
  int Level = 6;
  int Threads = 0;
};
void ZipCreate(const std::string& zipPath, const TStringList& files, const TStringList& entryNames,
               const TZipCreateOptions& options);

namespace zip {

// The entry's name below root (the target folder in its LongPathForm): "/" and "\" both
// separate, and empty and "." segments, which name nothing, are dropped (the "\\?\" form
// takes every segment literally).
std::string OutputPath(const std::string& root, const std::string& entryName);

// The path as messages show it, without the "\\?\" prefix.
std::string ShownPath(const std::string& path);

}  // namespace zip

}  // namespace relay
