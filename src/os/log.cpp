// The run-mode progress log.
#include "os/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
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

// Everything below is guarded by LogLock.
struct TLogState {
  // The last line written and how often it came again since.
  std::string Last;
  int Count = 0;
  std::unique_ptr<TLogFile> File;
  TLogFormat Format = TLogFormat::Text;
  std::string JobId;
  bool FileFailing = false;  // the console has said that the file lost a line
};

TLogState& State() {
  static TLogState state;
  return state;
}

// What the console is told of the log file after a line.
struct TFileNotice {
  TLogLevel Level = TLogLevel::Info;
  std::string Text;  // empty: nothing to say
};

// A file that stops taking lines is said once on the console, and once again when it takes
// them again; the console keeps every line meanwhile.
TFileNotice WriteToFile(const std::string& time, TLogLevel level, std::string_view text) {
  TLogState& state = State();
  if (!state.File) return {};
  bool written = state.File->WriteLine(LogFileLine(state.Format, time, level, text, state.JobId));
  if (written == !state.FileFailing) return {};
  state.FileFailing = !written;
  const std::string& path = state.File->PathName();
  if (written) return {TLogLevel::Info, Format("The log file %s is written again.", path.c_str())};
  return {TLogLevel::Warning, Format("Warning: cannot write the log file %s: %s. It is tried again with each line.",
                                     path.c_str(), state.File->FailureText().c_str())};
}

std::string JournalPrefix(TLogLevel level, bool errorStream) {
  return ConsoleIsJournal(errorStream) ? Format("<%d>", JournalPriority(level)) : std::string();
}

void WriteToConsole(TLogLevel level, const std::string& line) {
  bool errorStream = level == TLogLevel::Error || level == TLogLevel::Warning;
  std::string prefixed = JournalPrefix(level, errorStream) + line;
  if (errorStream) {
    ConsoleErrorWriteLine(prefixed);
  } else {
    ConsoleWriteLine(prefixed);
    ConsoleFlush();
  }
}

std::string IsoTime(const TLocalTime& t) {
  int offset = std::abs(t.OffsetMinutes);
  return Format("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                t.OffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
}

// Caller holds LogLock. The file first: a connector started without a usable console still
// keeps its log. The console shows consolePrefix before the text and before the notice of a
// file that failed or came back.
void WriteLine(const TLocalTime& now, TLogLevel level, const std::string& text, const std::string& consolePrefix) {
  const TFileNotice notice = WriteToFile(IsoTime(now), level, text);
  WriteToConsole(level, consolePrefix + text);
  if (!notice.Text.empty()) WriteToConsole(notice.Level, consolePrefix + notice.Text);
}

// Caller holds LogLock.
void WriteStamped(TLogLevel level, const std::string& text) {
  TLocalTime now = LocalTimeNow();
  std::string sep = LocaleTimeSeparator();
  WriteLine(now, level, text, TwoDigits(now.Hour) + sep + TwoDigits(now.Minute) + sep + TwoDigits(now.Second) + "  ");
}

// Caller holds LogLock.
void WriteRepeatCount() {
  TLogState& state = State();
  if (state.Count == 0) return;
  const int count = state.Count;
  state.Count = 0;
  WriteStamped(TLogLevel::Info, Format("(the same line %d more times)", count));
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += Format("\\u%04x", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Ends an argument list on every way out of the function that started it.
struct TVaEnd {
  va_list& Args;
  ~TVaEnd() { va_end(Args); }
};

std::string VFormatForLog(const char* format, va_list args) {
  // Numbers read the way the user's own settings write them, as the other local programs do.
  return VFormatWithDecimalSeparator(LocaleDecimalSeparator(), format, args);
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

const char* LogLevelWord(TLogLevel level) {
  switch (level) {
    case TLogLevel::Error: return "error";
    case TLogLevel::Warning: return "warning";
    case TLogLevel::Note: return "note";
    default: return "info";
  }
}

int JournalPriority(TLogLevel level) {
  switch (level) {
    case TLogLevel::Error: return 3;
    case TLogLevel::Warning: return 4;
    case TLogLevel::Note: return 5;
    default: return 6;
  }
}

TLogLevel LevelOfText(std::string_view text) {
  if (text.starts_with("Error: ")) return TLogLevel::Error;
  if (text.starts_with("Warning: ")) return TLogLevel::Warning;
  if (text.starts_with("Note: ")) return TLogLevel::Note;
  return TLogLevel::Info;
}

namespace {

std::string EscapedAndCut(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += Format("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  if (out.size() <= kLogLineLimit) return out;
  size_t cut = kLogLineLimit;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  return out.substr(0, cut) + Format(" ... (%zu bytes more)", out.size() - cut);
}

}  // namespace

std::string CleanLogText(std::string_view text) {
  // Compiler output and file names may hold bytes of another encoding; the console and
  // whatever reads the log expect UTF-8.
  return EscapedAndCut(MaskTokens(RepairUtf8(text)));
}

void Log(std::string_view text) { Log(LevelOfText(text), text); }

void Log(TLogLevel level, std::string_view text) {
  std::string clean = CleanLogText(text);
  std::lock_guard<std::mutex> guard(LogLock());
  // A service that fails the same way for hours must not fill the log with one line.
  TLogState& state = State();
  if (clean == state.Last) {
    ++state.Count;
    return;
  }
  state.Last = clean;
  WriteRepeatCount();
  WriteStamped(level, clean);
}

void LogEndRepeats() {
  std::lock_guard<std::mutex> guard(LogLock());
  State().Last.clear();
  WriteRepeatCount();
  ConsoleFlush();
}

void LogPlainLine(TLogLevel level, std::string_view text) {
  // These are the connector's own messages, which name the token prefixes in clear.
  std::string clean = EscapedAndCut(RepairUtf8(text));
  std::lock_guard<std::mutex> guard(LogLock());
  try {
    WriteLine(LocalTimeNow(), level, clean, "");
  } catch (...) {
    // The console is gone; the exit code still tells.
  }
}

TLogFormat ParseLogFormat(const std::string& value) {
  if (value.empty() || value == "text") return TLogFormat::Text;
  if (value == "json") return TLogFormat::Json;
  throw ERelayError(Format("The setting log_format must be text or json, not \"%s\".", value.c_str()));
}

void LogToFile(const std::string& path, TLogFormat format, int64_t limit) {
  auto file = std::make_unique<TLogFile>(path, limit);
  std::lock_guard<std::mutex> guard(LogLock());
  State().File = std::move(file);
  State().Format = format;
  State().FileFailing = false;
}

std::string LogFilePath() {
  std::lock_guard<std::mutex> guard(LogLock());
  return State().File ? State().File->PathName() : std::string();
}

void LogToFileEnd() {
  std::lock_guard<std::mutex> guard(LogLock());
  State().File.reset();
}

TLogJobScope::TLogJobScope(const std::string& jobId) {
  std::lock_guard<std::mutex> guard(LogLock());
  State().JobId = jobId;
}

TLogJobScope::~TLogJobScope() {
  std::lock_guard<std::mutex> guard(LogLock());
  State().JobId.clear();
}

std::string IsoLocalTime() { return IsoTime(LocalTimeNow()); }

std::string LogFileLine(TLogFormat format, const std::string& time, TLogLevel level, std::string_view text,
                        const std::string& jobId) {
  if (format == TLogFormat::Text) return Format("%s %-7s ", time.c_str(), LogLevelWord(level)) + std::string(text);
  std::string line = "{\"time\":" + JsonString(time) + ",\"level\":" + JsonString(LogLevelWord(level)) +
                     ",\"message\":" + JsonString(text);
  if (!jobId.empty()) line += ",\"job\":" + JsonString(jobId);
  return line + "}";
}

void LogFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TVaEnd end{args};
  Log(VFormatForLog(format, args));
}

void LogFmt(TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TVaEnd end{args};
  Log(level, VFormatForLog(format, args));
}

namespace {

// Text mode, so the C library writes the platform's own line end for "\n".
FilePtr OpenForAppending(const std::string& path) { return OpenFile(path, "a"); }

}  // namespace

TLogFile::TLogFile(std::string path, int64_t limit) : Path(std::move(path)), Limit(limit) {
  Reopen();
  if (!File) throw ERelayError(Format("Cannot open the log file %s: %s", Path.c_str(), Failure.c_str()));
}

void TLogFile::Reopen() {
  File = OpenForAppending(Path);
  if (!File) {
    Failure = LastFileErrorText();
    return;
  }
  Size = FileSizeOf(Path);
  if (Size < 0) Size = 0;
}

void TLogFile::Rotate() {
  // Windows cannot rename an open file, so the old one is closed first on every platform.
  File.reset();
  std::error_code ignored;
  std::filesystem::rename(FsPath(Path), FsPath(Path + ".1"), ignored);
  // When the rename failed the old file is opened again and grows on; the next line tries
  // the rename again.
  Reopen();
}

bool TLogFile::WriteLine(std::string_view line) {
  if (File && Size >= Limit) Rotate();
  if (!File) Reopen();
  if (!File) return false;
  bool written = std::fwrite(line.data(), 1, line.size(), File.get()) == line.size() &&
                 std::fputc('\n', File.get()) != EOF && std::fflush(File.get()) == 0;
  if (!written) {
    // A full disk or a file that went away: the next line starts from a fresh open.
    Failure = LastFileErrorText();
    File.reset();
    return false;
  }
  long end = std::ftell(File.get());
  Size = end >= 0 ? end : Size + static_cast<int64_t>(line.size()) + 1;
  return true;
}

}  // namespace relay
