// Files, folders, links, the environment and the current folder, with UTF-8 paths on every
// platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace relay {

// std::filesystem paths made from and turned back into UTF-8 text (never the ANSI code page).
std::filesystem::path FsPath(std::string_view utf8);
std::string FsString(const std::filesystem::path& path);

bool FileExists(std::string_view path);       // an existing file that is not a folder
bool DirectoryExists(std::string_view path);  // an existing folder
// Creates the folder and its missing parents; false when it could not.
bool ForceDirectories(std::string_view path);
bool DeleteFileAt(std::string_view path);
// Size of a file in bytes, or -1 when it cannot be found.
int64_t FileSizeOf(std::string_view path);

// What a writer of archives learns of a file before it reads it.
struct TFileFacts {
  int64_t Size = -1;        // -1 when the file cannot be found; reading it then says why
  bool Executable = false;  // POSIX: the owner may run it; Windows keeps no such mark
};
TFileFacts FileFactsOf(std::string_view path);

// Whether path is itself a regular file, judged without following it: false for a link,
// whatever it leads to, and for a pipe, socket, device or folder.
bool IsPlainFile(std::string_view path);
// Makes path a plain file again after others could write its folder: what stands there in its
// place (a link, a pipe, an empty folder) is removed, never followed, and an empty file made.
// True when path is a plain file afterwards.
bool ReclaimFile(std::string_view path);

// Makes one folder whose parent exists; true when a folder (not a link) is there afterwards.
bool MakeFolder(std::string_view path);

// The error of a failed step ("Cannot open", "Cannot read", "Cannot create", "Cannot write"):
// "<step> file "<path>". <reason>".
ERelayError FileError(std::string_view step, std::string_view path, const std::string& reason);

// Whole-file reads and writes. Failures raise ERelayError:
// "Cannot open file "%s". <reason>" / "Cannot create file "%s". <reason>".
std::string ReadFileBytes(std::string_view path);
void WriteFileBytes(std::string_view path, std::string_view bytes);
// Writes a sibling temporary file ("<path>.new"), flushes it to the disk, renames it over path
// and flushes the folder, so that neither a reader nor a crash or power cut ever finds half a
// file: path holds the old bytes or the new ones. The temporary file never outlives a failure.
// Raises like WriteFileBytes.
void WriteFileAtomic(std::string_view path, std::string_view bytes);
// The platform halves of WriteFileAtomic: writes path and flushes it to the disk; renames from
// over to (replacing it) and flushes the folder. Raise like WriteFileBytes.
void WriteFileFlushed(std::string_view path, std::string_view bytes);
void ReplaceFileFlushed(std::string_view from, std::string_view to);
// Reads a file that others could have put in place, only as what it is: a regular file on the
// disk, opened without following a link and without waiting on a pipe or a device, of at most
// maxBytes. Raises ERelayError "Cannot open file "%s". <reason>" for anything else.
std::string ReadPlainFileBytes(std::string_view path, int64_t maxBytes);

// C stdio streams opened with UTF-8 paths, close-on-exec on POSIX so children never inherit
// them. Null on failure (errno / the Windows error tells why).
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
FilePtr OpenFile(std::string_view path, const char* mode);
// The reason text of the last failed file call, for messages.
std::string LastFileErrorText();

// One entry of a folder listing. IsLink: a symbolic link, junction or other reparse point;
// IsDir tells whether the entry itself (never its target) is marked as a folder.
struct TDirEntry {
  std::string Name;
  bool IsDir = false;
  bool IsLink = false;
  bool IsHiddenOrSystem = false;  // Windows attributes; always false on POSIX
};
// Every entry of a folder except "." and "..", in the order the file system gives them;
// empty when the folder cannot be listed.
std::vector<TDirEntry> ListDirectory(std::string_view folder);
// Removes a link itself (never its target); false when it could not.
bool RemoveLink(std::string_view path, bool markedAsFolder);
// Removes a file by the platform's own call (no path translation on the way); false when
// it could not.
bool RemoveFile(std::string_view path);
// Removes an empty folder; false when it could not.
bool RemoveEmptyDir(std::string_view path);

// The process environment.
bool HasEnv(std::string_view name);           // set (possibly empty)
std::string GetEnv(std::string_view name);    // empty when unset
void SetEnv(std::string_view name, std::string_view value);
void UnsetEnv(std::string_view name);

std::string CurrentDir();

// Reads one line of bytes from the stream into line, without its LF or CR LF; false at the end
// of the stream with nothing read.
bool ReadLineBytes(std::FILE* f, std::string& line);

// 64-bit positions in stdio streams: the C library's long is 32 bits wide on Windows.
// Moves to an absolute position; false when the stream refuses.
bool SeekFile(std::FILE* f, int64_t offset);
// Moves to the end and returns the size, or -1.
int64_t SeekFileEnd(std::FILE* f);
// The current position, or -1.
int64_t TellFile(std::FILE* f);

// True when path names a link, judged without following it; markedAsFolder then says
// whether the link itself is marked as a folder (a directory symlink or junction on Windows).
// False for anything else, a missing path included.
bool IsLinkPath(std::string_view path, bool& markedAsFolder);

// A test-only seam in front of every file open, so that a test can make a chosen open fail
// the way the system would (a full disk, a refused folder) and watch what the caller does.
// Returns the errno value that opening path with mode should fail with, or 0 to let it go ahead.
using TOpenFault = std::function<int(std::string_view path, const char* mode)>;

// Installs fault for every later OpenFile until an empty one clears it. For tests only: it
// must not change while other threads open files.
void SetOpenFault(TOpenFault fault);

// True when the installed fault fails this open; errno then holds its code. OpenFile calls it.
bool OpenFaultHits(std::string_view path, const char* mode);

}  // namespace relay
