// The job archive's operations over the zip reader and writer: list, extract, create.
#include "zip/zip_archive.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/errors.h"
#include "base/first_failure.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "zip/zip_parallel.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace relay {

namespace {

// Makes the folders below the output root, each once: a job zip names the same folders
// over and over.
class TFolderMaker {
public:
  explicit TFolderMaker(const std::string& root) : FRoot(root) {}
  void Ensure(const std::string& folder) {
    if (folder.size() <= FRoot.size() || FMade.count(folder) != 0) return;
    Ensure(ExtractFileDir(folder));
    // A file of that name earlier in the zip would have been written by now.
    if (FFiles.count(folder) != 0 || !MakeFolder(folder))
      throw ERelayError(Format("Cannot create folder \"%s\".", zip::ShownPath(folder).c_str()));
    FMade.insert(folder);
  }
  // The files are written after every folder is made; a folder may not take a file's place.
  // The target is kept as a view: it must stay where it is until the folders are made.
  void NoteFile(std::string_view target) { FFiles.insert(target); }

private:
  std::string FRoot;
  std::unordered_set<std::string> FMade;
  std::unordered_set<std::string_view> FFiles;
};

// Writes one entry as an ordinary file; a file that fails half way is removed, so nothing
// half-written is left to look like a result.
void ExtractFile(zip::TZipReader& reader, const zip::TZipEntry& entry, const std::string& target,
                 IExtractedBytes* observer) {
  std::string shown = zip::ShownPath(target);
  FilePtr out = OpenFile(target, "wb");
  if (!out) throw ERelayError(Format("Cannot create file \"%s\". %s", shown.c_str(), LastFileErrorText().c_str()));
  try {
    std::unique_ptr<IExtractedBytes::IFile> seen = observer != nullptr ? observer->Begin(shown) : nullptr;
    reader.ReadEntry(entry, [&](const char* data, size_t size) {
      if (std::fwrite(data, 1, size, out.get()) != size)
        throw ERelayError(Format("Cannot write file \"%s\". %s", shown.c_str(), LastFileErrorText().c_str()));
      if (seen) seen->Take(data, size);
    });
    if (std::fclose(out.release()) != 0)
      throw ERelayError(Format("Cannot write file \"%s\". %s", shown.c_str(), LastFileErrorText().c_str()));
    if (seen) seen->End();
  } catch (...) {
    out.reset();
    DeleteFileAt(target);
    throw;
  }
}

}  // namespace

void ZipEntryNames(const std::string& zipPath, TStringList& names) {
  TStringList listed = ListZip(zipPath).Names;
  names.insert(names.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
}

TZipListing ListZip(const std::string& zipPath) {
  TZipListing listing;
  // The names move over from the entries, which are not needed afterwards: a whole-tree
  // zip's names are not held twice.
  std::vector<zip::TZipEntry> entries = zip::TZipReader(zipPath).TakeEntries();
  listing.Names.reserve(entries.size());
  for (zip::TZipEntry& entry : entries) {
    const bool folder = entry.IsFolder();
    listing.Names.push_back(std::move(entry.Name));
    if (folder) continue;
    ++listing.Files;
    // Saturating: stated sizes are the zip's word, and a sum of them must not wrap to small.
    const uint64_t size = entry.UncompressedSize;
    listing.Bytes = size > UINT64_MAX - listing.Bytes ? UINT64_MAX : listing.Bytes + size;
  }
  return listing;
}

namespace {

// Writes the files on every core, each thread through a reader of its own (a reader's file
// position is its own); the error raised is the one of the first failing file in the zip's
// order, as a plain loop would raise it.
void ExtractFilesInParallel(zip::TZipReader& reader, const std::vector<const zip::TZipEntry*>& entries,
                            const TStringList& targets, const std::vector<bool>& observed, IExtractedBytes* observer) {
  unsigned workers = ParallelWorkers(entries.size(), UsableProcessorCount());
  std::vector<std::unique_ptr<zip::TZipReader>> ownReaders(workers);
  ForEachInParallel(entries.size(), workers, [&](size_t i, unsigned worker) {
    if (worker > 0 && !ownReaders[worker]) ownReaders[worker] = reader.OpenAgain();
    ExtractFile(worker == 0 ? reader : *ownReaders[worker], *entries[i], targets[i], observed[i] ? observer : nullptr);
  });
}

// Which targets an observer may see: those no other entry writes too. Where names ignore case
// only plain ASCII names without "~" are taken, since the file system may fold other letters
// or take a short alias for another file's name.
std::vector<bool> SingleWrittenTargets(const TStringList& targets, size_t rootLength) {
  const bool folded = PathNamesIgnoreCase();
  // The targets are compared where they are, or in their folded forms where names ignore case.
  TStringList lowered;
  if (folded)
    for (const std::string& target : targets) lowered.push_back(AsciiLower(target));
  const TStringList& keys = folded ? lowered : targets;
  std::unordered_map<std::string_view, size_t> seen;
  seen.reserve(targets.size());
  std::vector<bool> single(targets.size(), true);
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string& target = targets[i];
    if (folded && std::any_of(target.begin() + static_cast<std::ptrdiff_t>(std::min(rootLength, target.size())),
                              target.end(), [](char c) { return c == '~' || (c & 0x80) != 0; }))
      single[i] = false;
    auto [it, fresh] = seen.emplace(keys[i], i);
    if (!fresh) single[i] = single[it->second] = false;
  }
  return single;
}

}  // namespace

void ZipExtractAll(const std::string& zipPath, const std::string& folder, IExtractedBytes* observer) {
  zip::TZipReader reader(zipPath);
  // Refused before the first byte is written, so a zip that cannot be read whole leaves
  // nothing behind.
  for (const zip::TZipEntry& entry : reader.Entries())
    if (!entry.IsFolder()) zip::TZipReader::CheckSupported(entry);
  if (!ForceDirectories(folder)) throw ERelayError(Format("Cannot create folder \"%s\".", folder.c_str()));
  std::string root = LongPathForm(folder);
  // Every folder first, in the zip's order, so that the files can then be written in any.
  TFolderMaker folders(root);
  std::vector<const zip::TZipEntry*> files;
  TStringList targets;
  // Never moved, so the folder maker's views of the targets stay good.
  targets.reserve(reader.Entries().size());
  files.reserve(reader.Entries().size());
  for (const zip::TZipEntry& entry : reader.Entries()) {
    // Both separators divide, as the name check reads them, so the tree is the same on
    // every platform.
    std::string target = zip::OutputPath(root, entry.Name);
    if (entry.IsFolder()) {
      folders.Ensure(target);
      continue;
    }
    folders.Ensure(ExtractFileDir(target));
    files.push_back(&entry);
    targets.push_back(std::move(target));
    folders.NoteFile(targets.back());
  }
  const std::vector<bool> observed = observer != nullptr ? SingleWrittenTargets(targets, root.size()) : std::vector<bool>(files.size());
  ExtractFilesInParallel(reader, files, targets, observed, observer);
}

void ZipCreate(const std::string& zipPath, const TStringList& files, const TStringList& entryNames) {
  ZipCreate(zipPath, files, entryNames, TZipCreateOptions());
}

void ZipCreate(const std::string& zipPath, const TStringList& files, const TStringList& entryNames,
               const TZipCreateOptions& options) {
  if (files.size() != entryNames.size())
    throw ERelayError("The lists of files and entry names for a zip differ in length.");
  zip::TZipWriter writer(zipPath);
  zip::AddFilesInParallel(writer, files, entryNames, options);
  writer.Finish();
}

namespace zip {

std::string OutputPath(const std::string& root, const std::string& entryName) {
  std::string path = ExcludeTrailingDelim(root);
  size_t start = 0;
  while (start <= entryName.size()) {
    size_t end = entryName.find_first_of("/\\", start);
    if (end == std::string::npos) end = entryName.size();
    std::string segment = entryName.substr(start, end - start);
    if (!segment.empty() && segment != ".") path += PathDelim() + segment;
    start = end + 1;
  }
  return path;
}

std::string ShownPath(const std::string& path) {
  if (StartsWith(path, "\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
  if (StartsWith(path, "\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace zip

}  // namespace relay
