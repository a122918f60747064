// Windows held folders: Windows has no descriptor-relative open for plain programs, so every
// folder on the way is checked for a reparse point, and the file itself is opened as the
// reparse point it may be, never through it, and read only when it is a disk file.
#include "os/folder_tree.h"

#include "os/win_support.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "os/paths.h"

namespace relay {

namespace {

// Lists and opens files below a folder by path, looking up attributes anew on each call instead of
// holding a handle. Listing and opening both begin with Valid and then check every folder on the
// way. A listing walks down recursively and sorts entries into files and names left out, while an
// open checks the resulting handle once more before turning it into a stream. FactsOf builds on
// OpenFile, so it accepts just what that accepts.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(WideFromUtf8(LongPathForm(path)).c_str()); }

bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Whether every folder from root down to name's own folder is a plain folder.
bool PlainFoldersOnTheWay(const std::string& root, const std::string& name) {
  std::string path = root;
  TStringList parts = SplitString(name, '/');
  // The last part is name itself and goes unchecked: "a/b/c.txt" tests a and a/b. Root is left to
  // the caller's Valid.
  if (!parts.empty()) parts.pop_back();
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") return false;
    path = JoinPath(path, part);
    if (!IsPlainFolder(Attributes(path))) return false;
  }
  return true;
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

void ListHere(const std::string& path, const std::string& name, int depth, THeldListing& listing) {
  WIN32_FIND_DATAW data;
  ScopedFind find(FindFirstFileW(WideFromUtf8(LongPathForm(JoinPath(path, "*"))).c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    const std::string child = Utf8FromWide(wide);
    const std::string childName = Below(name, child);
    const DWORD attributes = data.dwFileAttributes;
    // Tested before the directory bit, because a junction carries both and would otherwise be
    // walked into.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      listing.LeftOut.push_back(childName);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (depth > 0)
        ListHere(JoinPath(path, child), childName, depth - 1, listing);
      else
        listing.LeftOut.push_back(childName);
    } else {
      // Widened before the shift, which would overflow 32 bits: high 1 and low 5 give 4294967301.
      const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
      listing.Files.push_back({childName, size, false});
    }
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace

THeldFolder::THeldFolder(const std::string& folder) : FPath(folder) {}

void THeldFolder::Close() { FHandle = -1; }

bool THeldFolder::Valid() const { return !FPath.empty() && IsPlainFolder(Attributes(FPath)); }

void THeldFolder::ListUnsorted(const std::string& below, THeldListing& listing) const {
  if (!Valid()) return;
  const std::string folder = below.empty() ? FPath : JoinPath(FPath, ToNativeSeparators(below));
  const DWORD attributes = Attributes(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // The added "x" takes the place of the part that gets dropped, so "a/b" has both a and b
  // checked; an empty below checks none.
  if (!IsPlainFolder(attributes) || !PlainFoldersOnTheWay(FPath, Below(below, "x"))) {
    listing.LeftOut.push_back(below);
    return;
  }
  ListHere(folder, below, kMaxHeldDepth, listing);
}

FilePtr THeldFolder::OpenFile(const std::string& name) const {
  // Set beforehand because a refusal such as a ".." part makes no system call that would leave a
  // reason.
  SetLastError(ERROR_ACCESS_DENIED);
  if (!Valid() || !PlainFoldersOnTheWay(FPath, name)) return nullptr;
  const std::string path = JoinPath(FPath, ToNativeSeparators(name));
  ScopedHandle file(MakeScopedHandle(CreateFileW(WideFromUtf8(LongPathForm(path)).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
  if (!file) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  // Asked of the open handle, not the path, so the answer concerns the very file that will be
  // read.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  // The descriptor owns the handle from here, so closing both would close it twice; if fdopen
  // fails, _close ends both.
  file.release();
  FilePtr stream(_fdopen(fd, "rb"));
  if (!stream) _close(fd);
  return stream;
}

TFileFacts THeldFolder::FactsOf(const std::string& name) const {
  TFileFacts facts;
  FilePtr file = OpenFile(name);
  if (!file) return facts;
  facts.Size = SeekFileEnd(file.get());
  return facts;
}

}  // namespace relay
