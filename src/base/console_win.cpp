// Windows console: text converted to the console's code page; locale conventions from the
// user's regional settings.
#include "base/console.h"

#include <cstdio>

#include "base/errors.h"
#include "base/win_support.h"

namespace relay {

namespace {
std::string ToConsoleCodePage(std::string_view text) {
  UINT cp = GetConsoleOutputCP();
  if (cp == 0 || cp == CP_UTF8) return std::string(text);
  std::wstring wide = WideFromUtf8(text);
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), r.data(), n, nullptr, nullptr);
  return r;
}

std::string FromConsoleCodePage(const std::string& bytes) {
  UINT cp = GetConsoleCP();
  if (cp == 0 || cp == CP_UTF8 || bytes.empty()) return bytes;
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return Utf8FromWide(wide);
}

std::string LocaleInfo(LCTYPE type, const char* fallback) {
  wchar_t buffer[16] = {};
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
  if (n <= 1) return fallback;
  return Utf8FromWide(std::wstring(buffer, static_cast<size_t>(n - 1)));
}
}  // namespace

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

bool ConsoleReadLine(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  std::string bytes;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    bytes += static_cast<char>(c);
  }
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  line = FromConsoleCodePage(bytes);
  return any;
}

std::string LocaleTimeSeparator() { return LocaleInfo(LOCALE_STIME, ":"); }
std::string LocaleDecimalSeparator() { return LocaleInfo(LOCALE_SDECIMAL, "."); }

void LocalTimeOfDay(int& hour, int& minute, int& second) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  hour = local.wHour, minute = local.wMinute, second = local.wSecond;
}

}  // namespace relay
