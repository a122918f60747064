// Windows console: text converted to the console's code page; locale conventions from the
// user's regional settings.
#include "os/console.h"

#include <cstdint>
#include <cstdio>

#include "base/errors.h"
#include "os/files.h"
#include "os/win_support.h"

namespace relay {

namespace {
std::string ToConsoleCodePage(std::string_view text) {
  UINT cp = GetConsoleOutputCP();
  if (cp == 0 || cp == CP_UTF8) return std::string(text);
  return CodePageFromWide(cp, WideFromUtf8(text));
}

std::string FromConsoleCodePage(const std::string& bytes) {
  UINT cp = GetConsoleCP();
  if (cp == 0 || cp == CP_UTF8 || bytes.empty()) return bytes;
  return Utf8FromWide(WideFromCodePage(cp, bytes));
}

std::string LocaleInfo(LCTYPE type, const char* fallback) {
  wchar_t buffer[16] = {};
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
  if (n <= 1) return fallback;
  return Utf8FromWide(std::wstring(buffer, static_cast<size_t>(n - 1)));
}
}  // namespace

// Windows reports a closed pipe as a failed write already.
void PrepareStandardOutput() {}

void ConsoleWrite(std::string_view text) {
  std::string bytes = ToConsoleCodePage(text);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    throw ERelayError("Cannot write to standard output.");
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\n");  // stdout is in text mode: the CRT writes CR LF
}

void ConsoleFlush() {
  if (std::fflush(stdout) != 0) throw ERelayError("Cannot write to standard output.");
}

void ConsoleErrorWriteLine(std::string_view text) {
  std::string bytes = ToConsoleCodePage(text) + "\n";
  if (std::fwrite(bytes.data(), 1, bytes.size(), stderr) != bytes.size() || std::fflush(stderr) != 0)
    throw ERelayError("Cannot write to standard error.");
}

// Windows has no journal that reads priorities from a stream.
bool ConsoleIsJournal(bool) { return false; }

bool ConsoleReadLine(std::string& line) {
  std::string bytes;
  bool any = ReadLineBytes(stdin, bytes);
  line = FromConsoleCodePage(bytes);
  return any;
}

std::string LocaleTimeSeparator() { return LocaleInfo(LOCALE_STIME, ":"); }
std::string LocaleDecimalSeparator() { return LocaleInfo(LOCALE_SDECIMAL, "."); }

namespace {
int64_t MinutesOf(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime) / 600000000ULL);
}
}  // namespace

TLocalTime LocalTimeNow() {
  // Local time is taken from the same reading of the clock as UTC, so the two differ by the
  // offset that applies at this moment (daylight saving time included).
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return {.Year = local.wYear, .Month = local.wMonth, .Day = local.wDay, .Hour = local.wHour, .Minute = local.wMinute,
          .Second = local.wSecond, .OffsetMinutes = static_cast<int>(MinutesOf(local) - MinutesOf(utc))};
}

}  // namespace relay
