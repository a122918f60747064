// The log's copy in a file.
#include "os/log_file.h"

#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/text.h"

namespace relay {

namespace {

// Text mode, so the C library writes the platform's own line end for "\n".
FilePtr OpenForAppending(const std::string& path) { return OpenFile(path, "a"); }

}  // namespace

TLogFile::TLogFile(std::string path, int64_t limit) : Path(std::move(path)), Limit(limit) {
  File = OpenForAppending(Path);
  if (!File)
    throw ERelayError(Format("Cannot open the log file %s: %s", Path.c_str(), LastFileErrorText().c_str()));
  Size = FileSizeOf(Path);
  if (Size < 0) Size = 0;
}

void TLogFile::Rotate() {
  // Windows cannot rename an open file, so the old one is closed first on every platform.
  File.reset();
  std::error_code ignored;
  std::filesystem::rename(FsPath(Path), FsPath(Path + ".1"), ignored);
  File = OpenForAppending(Path);
  Size = File ? FileSizeOf(Path) : 0;
  if (Size < 0) Size = 0;
}

void TLogFile::WriteLine(std::string_view line) {
  if (Size >= Limit) Rotate();
  if (!File) return;
  std::fwrite(line.data(), 1, line.size(), File.get());
  std::fputc('\n', File.get());
  std::fflush(File.get());
  long end = std::ftell(File.get());
  Size = end >= 0 ? end : Size + static_cast<int64_t>(line.size()) + 1;
}

}  // namespace relay
