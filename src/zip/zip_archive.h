// The job archive: listing, extracting and writing zip files (our own container code over zlib).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/text.h"
#include "os/files.h"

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
// Sees the bytes of the files an extraction writes, as they are inflated.
class IExtractedBytes {
public:
  // The bytes of one file, in order, on the thread that writes it.
  class IFile {
  public:
    virtual ~IFile() = default;
    virtual void Take(const char* data, size_t size) = 0;
    // The file is written whole; a file that fails is dropped without it.
    virtual void End() = 0;
  };
  virtual ~IExtractedBytes() = default;
  // Called on an extraction thread before a file's bytes, with the path of the file as
  // messages show it; null passes the file by. Called only for files whose path no other
  // entry of the zip names (in any letter case where names ignore it), so that what is seen
  // is what the file holds afterwards.
  virtual std::unique_ptr<IFile> Begin(const std::string& path) = 0;
};

// Writes every entry below folder ("/" read as the separator), streaming, with CRC and size
// checks; links become ordinary files. Makes no name check of its own: run CheckZipEntries.
// observer, when given, sees the files' bytes as they are written.
void ZipExtractAll(const std::string& zipPath, const std::string& folder, IExtractedBytes* observer = nullptr);
// Writes a new zip (replacing any file) with files[i] stored as entryNames[i], Deflate, UTF-8,
// each entry marked as runnable when its file is (POSIX). Raises "Cannot open file ..." for a
// file that cannot be read; no partial zip is left then.
void ZipCreate(const std::string& zipPath, const TStringList& files, const TStringList& entryNames);

// Where ZipCreate reads its files from when they must not simply be opened by path. Called
// from several threads at once.
class IZipFiles {
public:
  virtual ~IZipFiles() = default;
  // Size -1 when the file cannot be opened.
  virtual TFileFacts FactsOf(const std::string& file) const = 0;
  // Null when it cannot, with the reason for LastFileErrorText.
  virtual FilePtr Open(const std::string& file) const = 0;
};

// How ZipCreate works: Deflate level (libdeflate's scale, 0 to 12), how many helper threads
// compress while the calling thread writes (0: one per processor), where the files are read
// (null: by path), and the NowMs() time after which it gives up with "Packing the result
// took longer than the job's time allows." (0: never).
struct TZipCreateOptions {
  int Level = 6;
  int Threads = 0;
  const IZipFiles* Files = nullptr;
  int64_t DeadlineMs = 0;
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
