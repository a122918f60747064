// Listing and removing folder trees without ever following a link.
#include "base/folder_tree.h"

#include <algorithm>

#include "base/files.h"
#include "base/link_info.h"
#include "base/paths.h"

namespace relay {

void CollectFiles(const std::string& folder, TStringList& files, std::string& link) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    std::string path = JoinPath(folder, entry.Name);
    if (entry.IsLink)
      link = path;  // never followed: its target may lie anywhere
    else if (entry.IsDir)
      CollectFiles(path, files, link);
    else
      files.push_back(path);
  }
}

void ListFiles(const std::string& folder, TStringList& files) {
  std::string link;
  CollectFiles(folder, files, link);
  std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(AsciiLowerChar(x)) < static_cast<unsigned char>(AsciiLowerChar(y));
    });
  });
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

}  // namespace relay
