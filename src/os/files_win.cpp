// Windows files: wide-path streams, FindFirstFileW listing with attributes, the environment.
#include "os/files.h"

#include "os/paths.h"
#include "os/win_support.h"
#include <algorithm>
#include <stdio.h>

namespace relay {

// Answers the same questions through Win32 calls on wide paths, mostly by reading the attributes
// of the entry itself, so links are seen as links. Streams come from the C runtime, while
// WriteFileFlushed and ReadPlainFileBytes use handles to control sharing, flushing and reparse
// points. A failed stream call may leave its reason in errno or in the Windows error, which is why
// OpenFile clears the latter and LastFileErrorText looks at it first.
FilePtr OpenFile(std::string_view path, const char* mode) {
  // "N": not inherited by child processes.
  std::wstring m = WideFromUtf8(std::string(mode) + "N");
  SetLastError(0);
  if (OpenFaultHits(path, mode)) return nullptr;
  return FilePtr(_wfopen(WideFromUtf8(path).c_str(), m.c_str()));
}

std::string LastFileErrorText() {
  // Zero means that Windows recorded nothing since OpenFile cleared the code, as when the fault
  // seam refused the open and set only errno.
  DWORD code = GetLastError();
  return code != 0 ? WinErrorText(code) : std::string(strerror(errno));
}

namespace {
DWORD AttributesOf(std::string_view path) {
  // An empty path counts as missing and is not handed to LongPathForm.
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(WideFromUtf8(LongPathForm(path)).c_str());
}

bool IsFolderAttributes(DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so it must be ruled out
  // before the bit is tested.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDirectoryAt(const std::string& longPath) {
  return IsFolderAttributes(GetFileAttributesW(WideFromUtf8(longPath).c_str()));
}
}  // namespace

// Every question about a path goes through its "\\?\" form: the C runtime's own calls refuse
// that form, and without it a folder named like a device (CON, NUL, AUX...) is the device.
bool FileExists(std::string_view path) {
  // These are the attributes of a link itself, so a file link counts as existing even when its
  // target is gone.
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(std::string_view path) { return IsFolderAttributes(AttributesOf(path)); }

// Finds the deepest folder that exists, then makes each missing one below it, as extraction
// does. A drive root ("\\?\C:\") exists, so the walk never goes above it.
bool ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  const std::string full = LongPathForm(path);
  std::string at = full;
  std::vector<std::string> missing;
  // With only C:\a present, a request for C:\a\b\c collects c, then b, and stops at a; the loop
  // below makes them in reverse, b before c.
  while (!IsDirectoryAt(at)) {
    size_t delim = at.find_last_of('\\');
    // The last backslash of the "\\?\" prefix is at index 3, so a cut below 4 would eat into the
    // prefix.
    if (delim == std::string::npos || delim < 4) return false;
    std::string parent = at.substr(0, delim);
    // "\\?\C:" without its backslash does not name the root folder, so it is put back. For a
    // missing drive this gives the same text again, which the next line catches to end the loop.
    if (parent.back() == ':') parent += '\\';
    if (parent == at) return false;  // a drive root that does not exist
    missing.push_back(at);
    at = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may make the folder between the walk and this call, so an existing name is
    // no failure yet. If that name is a file, the check at the end returns false.
    if (!CreateDirectoryW(WideFromUtf8(*it).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return IsDirectoryAt(full);
}

bool DeleteFileAt(std::string_view path) {
  // DeleteFileW refuses folders, so unlike the POSIX version this does not remove an empty one.
  return !path.empty() && DeleteFileW(WideFromUtf8(LongPathForm(path)).c_str()) != 0;
}

int64_t FileSizeOf(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WideFromUtf8(LongPathForm(path)).c_str(), GetFileExInfoStandard, &data)) return -1;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  // The high half counts units of 4 GiB: high 1 and low 5 give 4294967301. It is widened before
  // the shift, which would otherwise overflow 32 bits.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TFileFacts FileFactsOf(std::string_view path) {
  TFileFacts facts;
  facts.Size = FileSizeOf(path);
  return facts;
}

bool IsPlainFile(std::string_view path) {
  const DWORD attributes = AttributesOf(path);
  // A failed lookup must be ruled out first. The reparse point bit is what excludes links, since a
  // file link has no folder bit.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool MakeFolder(std::string_view path) {
  std::wstring wide = WideFromUtf8(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // A junction or folder link carries both the folder and the reparse point mark, so the folder
  // bit alone would let it pass.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::vector<TDirEntry> ListDirectory(std::string_view folder) {
  std::vector<TDirEntry> entries;
  std::string base(folder);
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
  WIN32_FIND_DATAW data;
  ScopedFind find(FindFirstFileW(WideFromUtf8(base + "*").c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) return entries;
  // FindFirstFileW has already filled data with the first entry, so the body runs before the next
  // one is fetched.
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    TDirEntry entry;
    entry.Name = Utf8FromWide(name);
    entry.IsDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.IsLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.IsHiddenOrSystem = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries.push_back(entry);
  } while (FindNextFileW(find.get(), &data));
  return entries;
}

bool RemoveLink(std::string_view path, bool markedAsFolder) {
  std::wstring wide = WideFromUtf8(path);
  // Windows removes a folder link or junction only with the call for folders, and a file link only
  // with the one for files. Neither touches the target.
  return markedAsFolder ? RemoveDirectoryW(wide.c_str()) != 0 : DeleteFileW(wide.c_str()) != 0;
}

bool RemoveFile(std::string_view path) { return DeleteFileW(WideFromUtf8(path).c_str()) != 0; }

bool RemoveEmptyDir(std::string_view path) { return RemoveDirectoryW(WideFromUtf8(path).c_str()) != 0; }

bool HasEnv(std::string_view name) {
  // Clears an older code, so that the test below sees only what this lookup reports. A result of 0
  // alone does not prove that the variable is missing.
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(WideFromUtf8(name).c_str(), nullptr, 0);
  return n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::string GetEnv(std::string_view name) {
  std::wstring wname = WideFromUtf8(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::string();
  std::wstring value(n, L'\0');
  DWORD written = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The first call counts the closing null and the second does not: for "abc", n is 4 and written
  // is 3. If the value grew in between, written is the size needed, at least n, and the result is
  // empty.
  value.resize(written < n ? written : 0);
  return Utf8FromWide(value);
}

void SetEnv(std::string_view name, std::string_view value) {
  // Changes the Win32 environment, which GetEnv and HasEnv read; the C runtime's getenv keeps its
  // own copy and does not see it.
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
}

// A null value deletes the variable, whereas an empty string would leave it set.
void UnsetEnv(std::string_view name) { SetEnvironmentVariableW(WideFromUtf8(name).c_str(), nullptr); }

bool SeekFile(std::FILE* f, int64_t offset) { return offset >= 0 && _fseeki64(f, offset, SEEK_SET) == 0; }

int64_t SeekFileEnd(std::FILE* f) { return _fseeki64(f, 0, SEEK_END) == 0 ? TellFile(f) : -1; }

int64_t TellFile(std::FILE* f) { return _ftelli64(f); }

bool IsLinkPath(std::string_view path, bool& markedAsFolder) {
  markedAsFolder = false;
  DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  // Tells RemoveLink which of its two calls fits this link.
  markedAsFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

namespace {

// The caller passes GetLastError() as an argument, so the code is taken before the message is
// built.
[[noreturn]] void RaiseFileError(const char* what, std::string_view path, DWORD error) {
  throw FileError(what, path, WinErrorText(error));
}

}  // namespace

void WriteFileFlushed(std::string_view path, std::string_view bytes) {
  // The seam speaks in errno values and this message needs a Windows code, so a hit is reported as
  // a full disk whichever value the test chose.
  if (OpenFaultHits(path, "wb")) RaiseFileError("Cannot create", path, ERROR_DISK_FULL);
  // Share mode 0 keeps others from opening the file while it is half written. The handle closes
  // when this function returns, which must happen before WriteFileAtomic can rename the file.
  ScopedHandle file = MakeScopedHandle(CreateFileW(WideFromUtf8(LongPathForm(path)).c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseFileError("Cannot create", path, GetLastError());
  for (size_t done = 0; done < bytes.size();) {
    // WriteFile takes a 32-bit length, so the bytes go out in pieces of at most 1 MiB: 2.5 MiB
    // takes two full pieces and a half one.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
      RaiseFileError("Cannot write", path, GetLastError());
    done += written;
  }
  // Without this flush the data could still sit in the system's cache when the rename makes it
  // visible.
  if (!FlushFileBuffers(file.get())) RaiseFileError("Cannot write", path, GetLastError());
}

void ReplaceFileFlushed(std::string_view from, std::string_view to) {
  // Write-through: the rename is on the disk when the call returns.
  if (!MoveFileExW(WideFromUtf8(LongPathForm(from)).c_str(), WideFromUtf8(LongPathForm(to)).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    RaiseFileError("Cannot create", to, GetLastError());
}

std::string ReadPlainFileBytes(std::string_view path, int64_t maxBytes) {
  // The reparse point itself is opened, never what it leads to; a pipe or device is refused
  // by its type before anything is read.
  ScopedHandle file = MakeScopedHandle(CreateFileW(WideFromUtf8(LongPathForm(path)).c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) RaiseFileError("Cannot open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  // The type is asked of the open handle, so what passes here is the same file that is read below.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & notPlain) != 0)
    throw FileError("Cannot open", path, "It is not a regular file.");
  // Refuses by the reported size before reading; a file of exactly maxBytes is accepted.
  if (((static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > maxBytes)
    RaiseFileError("Cannot open", path, ERROR_FILE_TOO_LARGE);
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) RaiseFileError("Cannot read", path, GetLastError());
    // A successful read of 0 bytes is the end of the file.
    if (got == 0) break;
    data.append(buffer, got);
    // Checked again on the bytes received, so the result stays within maxBytes whatever size was
    // reported.
    if (static_cast<int64_t>(data.size()) > maxBytes) RaiseFileError("Cannot read", path, ERROR_FILE_TOO_LARGE);
  }
  return data;
}

}  // namespace relay
