// POSIX console: UTF-8 bytes as they are; locale conventions from the environment's locale.
#include "os/console.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "base/errors.h"
#include "os/files.h"

namespace relay {

// Ignoring SIGPIPE turns the write into an EPIPE failure. Programs the connector starts get
// every signal back at its default before they run, so they are not affected.
void PrepareStandardOutput() { signal(SIGPIPE, SIG_IGN); }

void ConsoleWrite(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    throw ERelayError(std::string("Cannot write to standard output. ") + std::strerror(errno));
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\n");
}

void ConsoleFlush() {
  if (std::fflush(stdout) != 0)
    throw ERelayError(std::string("Cannot write to standard output. ") + std::strerror(errno));
}

void ConsoleErrorWriteLine(std::string_view text) {
  std::string line = std::string(text) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0)
    throw ERelayError(std::string("Cannot write to standard error. ") + std::strerror(errno));
}

bool ConsoleIsJournal(bool errorStream) {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(named, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (fstat(errorStream ? STDERR_FILENO : STDOUT_FILENO, &status) != 0) return false;
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

bool ConsoleReadLine(std::string& line) { return ReadLineBytes(stdin, line); }

namespace {
// Reads one item of the user's locale (LANG, LC_*) without changing the process locale,
// which would change how numbers are formatted everywhere else.
std::string LocaleItem(nl_item item, int category, const char* fallback) {
  locale_t loc = newlocale(category == LC_TIME ? LC_TIME_MASK : LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return fallback;
  std::string value = nl_langinfo_l(item, loc);
  freelocale(loc);
  return value.empty() ? fallback : value;
}
}  // namespace

std::string LocaleTimeSeparator() {
  // The separator is whatever stands between the hour and the minutes in the time format.
  std::string format = LocaleItem(T_FMT, LC_TIME, "%H:%M:%S");
  size_t hour = format.find_first_of("HIkl", format.find('%'));
  if (hour == std::string::npos || hour + 1 >= format.size() || format[hour + 1] == '%') return ":";
  size_t minute = format.find("%M", hour);
  if (minute == std::string::npos) return ":";
  return format.substr(hour + 1, minute - hour - 1);
}

std::string LocaleDecimalSeparator() { return LocaleItem(RADIXCHAR, LC_NUMERIC, "."); }

TLocalTime LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {.Year = local.tm_year + 1900, .Month = local.tm_mon + 1, .Day = local.tm_mday, .Hour = local.tm_hour,
          .Minute = local.tm_min, .Second = local.tm_sec, .OffsetMinutes = static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace relay
