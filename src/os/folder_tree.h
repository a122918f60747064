// Whole folder trees: listing every file below a folder, removing a tree, and reading a tree
// that a build wrote without following anything it made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "os/files.h"

namespace relay {

// Every file below folder, depth first in file-system order; links are reported in link
// (the last one found), never followed or listed. Raises nothing.
void CollectFiles(const std::string& folder, TStringList& files, std::string& link);
// CollectFiles without the link report, sorted by path ignoring letter case.
void ListFiles(const std::string& folder, TStringList& files);
// ListFiles' order: by path, ignoring letter case (for a stable sort).
bool PathLessIgnoringCase(const std::string& a, const std::string& b);
// Removes a folder tree; links are removed themselves, never followed. Reports nothing.
void DeleteFolder(const std::string& folder);

// One regular file of a held folder's listing.
struct THeldFile {
  std::string Name;        // below the held folder, "/" between folders
  uint64_t Size = 0;       // as the file states it: a sparse file counts whole
  bool Executable = false; // POSIX: the owner may run it
};

struct THeldListing {
  std::vector<THeldFile> Files;  // in ListFiles' order
  // Names of what is neither a regular file nor a folder: links (junctions and other reparse
  // points on Windows), pipes, sockets, devices. Nothing behind them is read.
  TStringList LeftOut;
};

// A folder opened before a build runs, whose contents are read afterwards as the build left
// them without following anything it made: every folder on the way to a file is opened
// without following links, and only regular files are opened, never blocking on a pipe or
// device. POSIX: a descriptor of the folder, held from the start. Windows: reparse points are
// never followed and a file that is not a disk file is never read. Moves, never copies.
class THeldFolder {
public:
  THeldFolder() = default;
  // Not Valid when folder is missing, is not a folder, or is itself a link.
  explicit THeldFolder(const std::string& folder);
  ~THeldFolder();
  THeldFolder(THeldFolder&& other) noexcept;
  THeldFolder& operator=(THeldFolder&& other) noexcept;
  THeldFolder(const THeldFolder&) = delete;
  THeldFolder& operator=(const THeldFolder&) = delete;

  bool Valid() const;
  const std::string& Path() const { return FPath; }
  // Every regular file below the folder named below ("" for the held folder itself; "/"
  // between folders). A missing folder lists nothing; one that is a link or anything but a
  // folder is itself left out. Folders nested deeper than kMaxHeldDepth are left out too.
  THeldListing List(const std::string& below) const;
  // Opens a regular file by its name below the held folder, for reading; null otherwise,
  // with the reason for LastFileErrorText.
  FilePtr OpenFile(const std::string& name) const;
  // Its size and run bit; Size -1 when OpenFile would fail.
  TFileFacts FactsOf(const std::string& name) const;

  static constexpr int kMaxHeldDepth = 64;

private:
  void Close();
  void ListUnsorted(const std::string& below, THeldListing& listing) const;
  std::string FPath;
  intptr_t FHandle = -1;  // POSIX: the folder's descriptor
};

}  // namespace relay
