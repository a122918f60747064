// POSIX held folders: every name is opened relative to a descriptor held from before the
// build, with O_NOFOLLOW, so a link the build made is refused by the kernel itself rather
// than by a check that a later change could slip past.
#include "os/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "base/text.h"
#include "os/paths.h"
#include "os/posix_support.h"

namespace relay {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A pipe or device would block or act on its open; the type is checked before and after.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The folder at name below base, each of its folders opened without following links; -1
// with errno when one is a link, not a folder, or missing.
ScopedFd OpenFolderBelow(int base, const std::string& name) {
  ScopedFd current(fcntl(base, F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : SplitString(name, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      errno = EACCES;
      return ScopedFd();
    }
    current.Reset(openat(current.Get(), part.c_str(), kFolderFlags));
    if (!current.Valid()) return current;
  }
  return current;
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Walks one folder's entries; folders are walked in turn, at most depth levels further.
void ListHere(int folderFd, const std::string& name, int depth, THeldListing& listing) {
  ScopedFd listed(openat(folderFd, ".", kFolderFlags));
  if (!listed.Valid()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listed.Get()), closedir);
  if (!dir) return;
  listed.Release();
  while (dirent* entry = readdir(dir.get())) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    struct stat st;
    if (fstatat(dirfd(dir.get()), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string childName = Below(name, child);
    if (S_ISREG(st.st_mode)) {
      listing.Files.push_back({childName, static_cast<uint64_t>(st.st_size), (st.st_mode & S_IXUSR) != 0});
    } else if (S_ISDIR(st.st_mode) && depth > 0) {
      ScopedFd sub(openat(dirfd(dir.get()), child.c_str(), kFolderFlags));
      if (sub.Valid())
        ListHere(sub.Get(), childName, depth - 1, listing);
      else
        listing.LeftOut.push_back(childName);
    } else {
      listing.LeftOut.push_back(childName);
    }
  }
}

}  // namespace

THeldFolder::THeldFolder(const std::string& folder) : FPath(folder) {
  FHandle = open(folder.c_str(), kFolderFlags);
}

void THeldFolder::Close() { ScopedFd(static_cast<int>(std::exchange(FHandle, -1))); }

bool THeldFolder::Valid() const { return FHandle >= 0; }

void THeldFolder::ListUnsorted(const std::string& below, THeldListing& listing) const {
  if (!Valid()) return;
  ScopedFd folder = OpenFolderBelow(static_cast<int>(FHandle), below);
  if (!folder.Valid()) {
    if (errno != ENOENT) listing.LeftOut.push_back(below);
    return;
  }
  ListHere(folder.Get(), below, kMaxHeldDepth, listing);
}

FilePtr THeldFolder::OpenFile(const std::string& name) const {
  if (!Valid()) {
    errno = EBADF;
    return nullptr;
  }
  const size_t slash = name.rfind('/');
  ScopedFd folder = OpenFolderBelow(static_cast<int>(FHandle), slash == std::string::npos ? "" : name.substr(0, slash));
  if (!folder.Valid()) return nullptr;
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  ScopedFd file(openat(folder.Get(), last.c_str(), kFileFlags));
  struct stat st;
  if (!file.Valid() || fstat(file.Get(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  FilePtr stream(fdopen(file.Get(), "rb"));
  if (stream) file.Release();
  return stream;
}

TFileFacts THeldFolder::FactsOf(const std::string& name) const {
  TFileFacts facts;
  FilePtr file = OpenFile(name);
  struct stat st;
  if (!file || fstat(fileno(file.get()), &st) != 0) return facts;
  facts.Size = static_cast<int64_t>(st.st_size);
  facts.Executable = (st.st_mode & S_IXUSR) != 0;
  return facts;
}

}  // namespace relay
