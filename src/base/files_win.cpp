// Windows files: wide-path streams, FindFirstFileW listing with attributes, the environment.
#include "base/files.h"

#include "base/file_faults.h"
#include "base/win_support.h"

namespace relay {

// Carries out file, folder and environment calls on the wide Windows API, converting names from
// UTF-8 on the way in and back on the way out. The existence checks, ForceDirectories,
// DeleteFileAt and FileSizeOf build the long form of a path themselves. ListDirectory, RemoveLink,
// RemoveFile and RemoveEmptyDir take the path as given, so a caller such as DeleteFolder passes
// the long form. LastFileErrorText belongs right after the call that failed, since later calls may
// overwrite the code it reads.
FilePtr OpenFile(std::string_view path, const char* mode) {
  // "N": not inherited by child processes.
  std::wstring m = WideFromUtf8(std::string(mode) + "N");
  // LastFileErrorText prefers a nonzero Windows code over errno, so a code left by an earlier call
  // would otherwise be reported for this open.
  SetLastError(0);
  if (OpenFaultHits(path, mode)) return nullptr;
  return FilePtr(_wfopen(WideFromUtf8(path).c_str(), m.c_str()));
}

std::string LastFileErrorText() {
  DWORD code = GetLastError();
  return code != 0 ? WinErrorText(code) : std::string(strerror(errno));
}

std::vector<TDirEntry> ListDirectory(std::string_view folder) {
  std::vector<TDirEntry> entries;
  std::string base(folder);
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
  WIN32_FIND_DATAW data;
  ScopedFind find(FindFirstFileW(WideFromUtf8(base + "*").c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) return entries;
  // FindFirstFileW has already filled in the first entry, so the body runs before the next is
  // fetched; continue goes on to that fetch too.
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    TDirEntry entry;
    entry.Name = Utf8FromWide(name);
    entry.IsDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A directory symlink or junction sets both IsDir and IsLink, so callers test IsLink first and
    // hand IsDir to RemoveLink.
    entry.IsLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.IsHiddenOrSystem = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries.push_back(entry);
  } while (FindNextFileW(find.get(), &data));
  return entries;
}

// DeleteFileW refuses a link marked as a folder; RemoveDirectoryW removes such a link and leaves
// its target alone.
bool RemoveLink(std::string_view path, bool markedAsFolder) {
  std::wstring wide = WideFromUtf8(path);
  return markedAsFolder ? RemoveDirectoryW(wide.c_str()) != 0 : DeleteFileW(wide.c_str()) != 0;
}

bool RemoveFile(std::string_view path) { return DeleteFileW(WideFromUtf8(path).c_str()) != 0; }

bool RemoveEmptyDir(std::string_view path) { return RemoveDirectoryW(WideFromUtf8(path).c_str()) != 0; }

bool HasEnv(std::string_view name) {
  // A result of 0 is judged by the error code below, so a stale "not found" must not linger from
  // an earlier call.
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
  // The first call counts the terminator, the second does not: "abc" gives n = 4, then written =
  // 3. If the value grew in between, written is not below n and the result is empty.
  value.resize(written < n ? written : 0);
  return Utf8FromWide(value);
}

void SetEnv(std::string_view name, std::string_view value) {
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
}

// A null value deletes the variable.
void UnsetEnv(std::string_view name) { SetEnvironmentVariableW(WideFromUtf8(name).c_str(), nullptr); }

}  // namespace relay
