// Listing and removing folder trees without ever following a link.
#include "os/folder_tree.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/first_failure.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"

namespace relay {

namespace {

void CollectFilesHere(const std::string& folder, TStringList& files, std::string& link) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    std::string path = JoinPath(folder, entry.Name);
    if (entry.IsLink)
      link = path;  // never followed: its target may lie anywhere
    else if (entry.IsDir)
      CollectFilesHere(path, files, link);
    else
      files.push_back(path);
  }
}

// What a listing of the first levels of a tree found, in walk order: a file, a link, or a
// folder whose files are yet to be collected.
struct TWalkItem {
  std::string Path;
  bool IsDir = false;
  bool IsLink = false;
};

// The entries of folder, with its folders expanded into their own entries `levels` deep.
void ListLevels(const std::string& folder, int levels, std::vector<TWalkItem>& items) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    std::string path = JoinPath(folder, entry.Name);
    if (entry.IsDir && !entry.IsLink && levels > 1)
      ListLevels(path, levels - 1, items);
    else
      items.push_back({std::move(path), entry.IsDir, entry.IsLink});
  }
}

}  // namespace

// A large tree's listing is the kernel's work folder by folder: the folders two levels down
// are listed on every core, each into a list of its own, and the lists joined in walk order.
void CollectFiles(const std::string& folder, TStringList& files, std::string& link) {
  std::vector<TWalkItem> items;
  ListLevels(folder, 2, items);
  std::vector<TStringList> below(items.size());
  std::vector<std::string> linksBelow(items.size());
  ForEachInParallel(items.size(), UsableProcessorCount(), [&](size_t i, unsigned) {
    if (items[i].IsDir && !items[i].IsLink) CollectFilesHere(items[i].Path, below[i], linksBelow[i]);
  });
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].IsLink) {
      link = items[i].Path;
    } else if (items[i].IsDir) {
      files.insert(files.end(), std::make_move_iterator(below[i].begin()), std::make_move_iterator(below[i].end()));
      if (!linksBelow[i].empty()) link = linksBelow[i];
    } else {
      files.push_back(std::move(items[i].Path));
    }
  }
}

bool PathLessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(AsciiLowerChar(x)) < static_cast<unsigned char>(AsciiLowerChar(y));
  });
}

void ListFiles(const std::string& folder, TStringList& files) {
  std::string link;
  CollectFiles(folder, files, link);
  std::stable_sort(files.begin(), files.end(), PathLessIgnoringCase);
}

namespace {

// Empties and removes a folder that a listing has shown to be a folder of its own, never a
// link: the listing's word is taken, so no folder of a large tree is looked up a second time.
void DeleteListedFolder(const std::string& folder) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    std::string path = JoinPath(folder, entry.Name);
    if (entry.IsLink)
      RemoveLink(path, entry.IsDir);
    else if (entry.IsDir)
      DeleteListedFolder(path);
    else
      RemoveFile(path);
  }
  RemoveEmptyDir(folder);
}

// Works on the long form of the path throughout: a job may have written names (CON, NUL,
// deep trees) that the plain form cannot reach, and those must go too.
void DeleteTree(const std::string& folder) {
  // A link in place of the folder itself goes as a link: following it would empty whatever
  // it points at.
  bool linkIsFolder = false;
  if (IsLinkPath(folder, linkIsFolder)) {
    RemoveLink(folder, linkIsFolder);
    return;
  }
  // A missing folder, or a file, lists nothing and is not removed as a folder.
  DeleteListedFolder(folder);
}

}  // namespace

void DeleteFolder(const std::string& folder) {
  if (!folder.empty()) DeleteTree(LongPathForm(folder));
}

THeldFolder::~THeldFolder() { Close(); }

THeldFolder::THeldFolder(THeldFolder&& other) noexcept
    : FPath(std::move(other.FPath)), FHandle(std::exchange(other.FHandle, -1)) {}

THeldFolder& THeldFolder::operator=(THeldFolder&& other) noexcept {
  if (this != &other) {
    Close();
    FPath = std::move(other.FPath);
    FHandle = std::exchange(other.FHandle, -1);
  }
  return *this;
}

THeldListing THeldFolder::List(const std::string& below) const {
  THeldListing listing;
  ListUnsorted(below, listing);
  const std::string base = IncludeTrailingDelim(FPath);
  std::sort(listing.Files.begin(), listing.Files.end(), [&](const THeldFile& a, const THeldFile& b) {
    return PathLessIgnoringCase(base + ToNativeSeparators(a.Name), base + ToNativeSeparators(b.Name));
  });
  std::sort(listing.LeftOut.begin(), listing.LeftOut.end());
  return listing;
}

}  // namespace relay
