// The run-mode progress log.
#include "os/log.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/constants.h"
#include "base/errors.h"
#include "base/locale_format.h"
#include "base/text.h"
#include "base/utf8.h"
#include "os/console.h"

namespace relay {

namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

std::string TwoDigits(int v) { return Format("%02d", v); }

// The last line written and how often it came again since; guarded by LogLock.
struct TRepeats {
  std::string Last;
  int Count = 0;
};

TRepeats& Repeats() {
  static TRepeats repeats;
  return repeats;
}

// Guarded by LogLock.
std::unique_ptr<TLogFile>& LogFile() {
  static std::unique_ptr<TLogFile> file;
  return file;
}

void WriteStamped(const std::string& text) {
  int h, m, s;
  LocalTimeOfDay(h, m, s);
  std::string sep = LocaleTimeSeparator();
  std::string line = TwoDigits(h) + sep + TwoDigits(m) + sep + TwoDigits(s) + "  " + text;
  // The file first: a connector started without a usable console still keeps its log.
  if (LogFile()) LogFile()->WriteLine(line);
  ConsoleWriteLine(line);
}

// Caller holds LogLock.
void WriteRepeatCount() {
  TRepeats& repeats = Repeats();
  if (repeats.Count == 0) return;
  const int count = repeats.Count;
  repeats.Count = 0;
  WriteStamped(Format("(the same line %d more times)", count));
}

}  // namespace

std::string MaskTokens(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, kServiceTokenPrefix.size()) != kServiceTokenPrefix) {
      out += text[i++];
      continue;
    }
    size_t end = i + kServiceTokenPrefix.size();
    while (end < text.size() && IsTokenChar(text[end])) ++end;
    out.append(text.substr(i, std::min<size_t>(6, end - i)));
    out += "***";
    i = end;
  }
  return out;
}

void Log(std::string_view text) {
  // Compiler output and file names may hold bytes of another encoding; the console and
  // whatever reads the log expect UTF-8.
  std::string masked = MaskTokens(RepairUtf8(text));
  std::lock_guard<std::mutex> guard(LogLock());
  // A service that fails the same way for hours must not fill the log with one line.
  TRepeats& repeats = Repeats();
  if (masked == repeats.Last) {
    ++repeats.Count;
    return;
  }
  repeats.Last = masked;
  WriteRepeatCount();
  WriteStamped(masked);
  ConsoleFlush();
}

void LogEndRepeats() {
  std::lock_guard<std::mutex> guard(LogLock());
  Repeats().Last.clear();
  WriteRepeatCount();
  ConsoleFlush();
}

void LogToFile(const std::string& path) {
  auto file = std::make_unique<TLogFile>(path);
  std::lock_guard<std::mutex> guard(LogLock());
  LogFile() = std::move(file);
}

void LogToFileEnd() {
  std::lock_guard<std::mutex> guard(LogLock());
  LogFile().reset();
}

void LogFmt(const char* format, ...) {
  // Numbers read the way the user's own settings write them, as the other local programs do.
  va_list args;
  va_start(args, format);
  std::string text;
  try {
    text = VFormatWithDecimalSeparator(LocaleDecimalSeparator(), format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  Log(text);
}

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
