// POSIX files: close-on-exec streams, lstat-based listing, the process environment.
#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "os/paths.h"
#include "os/posix_support.h"

namespace relay {

// Answers path questions with POSIX calls and moves bytes through stdio streams or raw
// descriptors. FileExists, DirectoryExists and FileFactsOf follow links, while IsPlainFile,
// MakeFolder, ListDirectory and IsLinkPath judge the entry itself. WriteFileFlushed and
// ReadPlainFileBytes work on descriptors because they need open flags and an fsync that OpenFile
// does not offer. Reasons come from errno, so a caller must ask for them before another call
// changes it.
FilePtr OpenFile(std::string_view path, const char* mode) {
  if (OpenFaultHits(path, mode)) return nullptr;
  std::string m = std::string(mode) + "e";  // O_CLOEXEC
  return FilePtr(std::fopen(std::string(path).c_str(), m.c_str()));
}

std::string LastFileErrorText() { return std::strerror(errno); }

// A link whose target is gone counts as missing, and a pipe or device counts as a file;
// IsPlainFile is the strict test.
bool FileExists(std::string_view path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(FsPath(path), ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

bool DirectoryExists(std::string_view path) {
  std::error_code ec;
  return std::filesystem::is_directory(FsPath(path), ec);
}

bool ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(FsPath(path), ec);
  // The folder's presence decides, not the result of create_directories, so a folder that was
  // already there or that another process just made is a success.
  return DirectoryExists(path);
}

bool DeleteFileAt(std::string_view path) {
  std::error_code ec;
  // remove also takes an empty folder, and a link without its target; ReclaimFile relies on both.
  // A missing path gives false.
  return std::filesystem::remove(FsPath(path), ec) && !ec;
}

int64_t FileSizeOf(std::string_view path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(FsPath(path), ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

TFileFacts FileFactsOf(std::string_view path) {
  TFileFacts facts;
  struct stat st;
  if (stat(std::string(path).c_str(), &st) != 0) return facts;
  facts.Size = static_cast<int64_t>(st.st_size);
  // Folders are left out because their execute bit means permission to enter. A regular file with
  // mode 0755 is marked executable, one with 0644 is not.
  facts.Executable = S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
  return facts;
}

bool IsPlainFile(std::string_view path) {
  struct stat st;
  return lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeFolder(std::string_view path) {
  const std::string name(path);
  if (mkdir(name.c_str(), 0777) == 0) return true;
  struct stat st;
  // Reached when mkdir failed, most often because the name is taken. lstat keeps a link to a
  // folder from passing as the folder.
  return lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<TDirEntry> ListDirectory(std::string_view folder) {
  std::vector<TDirEntry> entries;
  std::string base(folder);
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return entries;
  // Closes the listing on every way out, an exception while entries are added included.
  std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, closedir);
  if (base.empty() || base.back() != '/') base += '/';
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    TDirEntry entry;
    entry.Name = name;
    // The entry's type comes with it on most file systems; only where it does not is the
    // entry itself (never a link's target) looked up, which costs a path walk per entry.
    if (e->d_type != DT_UNKNOWN) {
      entry.IsLink = e->d_type == DT_LNK;
      entry.IsDir = e->d_type == DT_DIR;
    } else {
      struct stat st;
      if (lstat((base + name).c_str(), &st) != 0) continue;  // vanished while listed
      entry.IsLink = S_ISLNK(st.st_mode);
      entry.IsDir = S_ISDIR(st.st_mode);
    }
    entries.push_back(entry);
  }
  return entries;
}

// unlink removes a link whatever it points to, so the folder mark matters only on Windows.
bool RemoveLink(std::string_view path, bool /*markedAsFolder*/) {
  return unlink(std::string(path).c_str()) == 0;
}

bool RemoveFile(std::string_view path) { return unlink(std::string(path).c_str()) == 0; }

bool RemoveEmptyDir(std::string_view path) { return rmdir(std::string(path).c_str()) == 0; }

bool HasEnv(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

std::string GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

void SetEnv(std::string_view name, std::string_view value) {
  setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void UnsetEnv(std::string_view name) { unsetenv(std::string(name).c_str()); }

// Keeps the casts between int64_t and off_t below from cutting off positions beyond 2 GiB.
static_assert(sizeof(off_t) == 8, "large file support is required");

bool SeekFile(std::FILE* f, int64_t offset) { return offset >= 0 && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

int64_t SeekFileEnd(std::FILE* f) { return fseeko(f, 0, SEEK_END) == 0 ? TellFile(f) : -1; }

int64_t TellFile(std::FILE* f) { return static_cast<int64_t>(ftello(f)); }

bool IsLinkPath(std::string_view path, bool& markedAsFolder) {
  // Stays false here even for a link to a folder: a POSIX link carries no folder mark of its own.
  markedAsFolder = false;
  struct stat st;
  if (lstat(std::string(path).c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

namespace {

// Takes the error code by value, so errno is read at the call, before building the message can
// change it.
[[noreturn]] void RaiseFileError(const char* what, std::string_view path, int error) {
  throw FileError(what, path, std::strerror(error));
}

}  // namespace

void WriteFileFlushed(std::string_view path, std::string_view bytes) {
  // This path calls open directly instead of OpenFile, so it has to ask the fault seam itself.
  if (OpenFaultHits(path, "wb")) RaiseFileError("Cannot create", path, errno);
  // O_NOFOLLOW refuses a link standing at the last part of the path. A newly made file is readable
  // and writable by its owner only, and a later rename keeps that mode.
  ScopedFd fd(open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) RaiseFileError("Cannot create", path, errno);
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so a full disk is reported in its place. Treating it
    // as a failure also keeps the loop from spinning.
    if (n <= 0) RaiseFileError("Cannot write", path, n < 0 ? errno : ENOSPC);
    // write may take only part: if 4 of 10 bytes go out, the next round starts at byte 4 and asks
    // for 6.
    done += static_cast<size_t>(n);
  }
  // The flush must come while the descriptor is open, and a failed close counts as a failed write
  // too.
  if (fsync(fd.Get()) != 0 || !fd.Close()) RaiseFileError("Cannot write", path, errno);
}

void ReplaceFileFlushed(std::string_view from, std::string_view to) {
  if (rename(std::string(from).c_str(), std::string(to).c_str()) != 0) RaiseFileError("Cannot create", to, errno);
  // The new name lives in the folder: only the folder's flush makes the rename last.
  std::string folder = ExtractFileDir(std::string(to));
  // A bare file name has no folder part, so the current folder is flushed.
  ScopedFd dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A file system that cannot flush a folder (EINVAL) has made the rename as lasting as it can.
  if (!dir.Valid() || (fsync(dir.Get()) != 0 && errno != EINVAL)) RaiseFileError("Cannot write", to, errno);
}

std::string ReadPlainFileBytes(std::string_view path, int64_t maxBytes) {
  // O_NONBLOCK: a FIFO put in the file's place would otherwise hold the open until a writer came.
  ScopedFd fd(open(std::string(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) RaiseFileError("Cannot open", path, errno);
  struct stat st;
  // Type and size are asked of the open descriptor, not of the path, so they describe the very
  // file that is read below even if the path is replaced meanwhile.
  if (fstat(fd.Get(), &st) != 0) RaiseFileError("Cannot open", path, errno);
  if (!S_ISREG(st.st_mode))
    throw FileError("Cannot open", path, "It is not a regular file.");
  // Refuses a large file before reading any of it. A size equal to maxBytes is accepted.
  if (st.st_size > maxBytes) RaiseFileError("Cannot open", path, EFBIG);
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("Cannot read", path, errno);
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    // The file may grow after the size check, so the limit is applied again to what was read; data
    // passes it by at most one buffer before this raises.
    if (static_cast<int64_t>(data.size()) > maxBytes) RaiseFileError("Cannot read", path, EFBIG);
  }
  return data;
}

}  // namespace relay
