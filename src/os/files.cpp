// File and folder helpers over std::filesystem with UTF-8 paths.
#include "os/files.h"

#include <cerrno>
#include <system_error>

#include "base/errors.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace relay {

// Holds the parts that need no system calls of their own: path conversion, whole-file reads and
// writes, and the fault seam for tests. Reads and writes go through OpenFile and a FilePtr, and a
// failure becomes the ERelayError that FileError words. WriteFileAtomic instead chains the
// platform's WriteFileFlushed and ReplaceFileFlushed.
fs::path FsPath(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string FsString(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

ERelayError FileError(std::string_view step, std::string_view path, const std::string& reason) {
  return ERelayError(Format("%s file \"%s\". %s", std::string(step).c_str(), std::string(path).c_str(), reason.c_str()));
}

std::string ReadFileBytes(std::string_view path) {
  FilePtr f = OpenFile(path, "rb");
  if (!f) throw FileError("Cannot open", path, LastFileErrorText());
  std::string data;
  char buffer[65536];
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
    data.append(buffer, n);
    // A short read means the end or an error, and ferror below tells which. A file of exactly
    // 65536 bytes takes a second read that returns 0.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(f.get()))
    throw FileError("Cannot read", path, LastFileErrorText());
  return data;
}

void WriteFileBytes(std::string_view path, std::string_view bytes) {
  FilePtr f = OpenFile(path, "wb");
  if (!f) throw FileError("Cannot create", path, LastFileErrorText());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // The close comes first in the condition so that it runs even after a short write. Its result
  // counts because buffered bytes may reach the disk only here; release() keeps FilePtr from
  // closing the stream twice.
  ok = (std::fclose(f.release()) == 0) && ok;
  if (!ok) throw FileError("Cannot write", path, LastFileErrorText());
}

void WriteFileAtomic(std::string_view path, std::string_view bytes) {
  const std::string temp = std::string(path) + ".new";
  try {
    WriteFileFlushed(temp, bytes);
    ReplaceFileFlushed(temp, path);
  } catch (...) {
    // If the rename was done and only the folder's flush failed, the temporary name is already
    // gone and path holds the new bytes.
    DeleteFileAt(temp);
    throw;
  }
}

std::string CurrentDir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string() : FsString(p);
}

bool ReadLineBytes(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    // Set before the break, so an empty line returns true with empty text, as does a last line
    // without a line break when it has bytes.
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

namespace {

TOpenFault& InstalledFault() {
  static TOpenFault fault;
  return fault;
}

}  // namespace

void SetOpenFault(TOpenFault fault) { InstalledFault() = std::move(fault); }

bool OpenFaultHits(std::string_view path, const char* mode) {
  const TOpenFault& fault = InstalledFault();
  if (!fault) return false;
  int code = fault(path, mode);
  if (code == 0) return false;
  errno = code;
  return true;
}

bool ReclaimFile(std::string_view path) {
  if (IsPlainFile(path)) return true;
  DeleteFileAt(path);
  FilePtr created = OpenFile(path, "wb");
  return created && std::fclose(created.release()) == 0 && IsPlainFile(path);
}

}  // namespace relay
