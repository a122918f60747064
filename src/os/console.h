// Standard input and output of the console, in UTF-8 text; errors and warnings of the log
// go to standard error.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Called once at start, before anything is written: a write to an output whose reader has
// gone must fail like any other write (and so end the program with its error exit code)
// instead of ending the process by a signal.
void PrepareStandardOutput();

// Writes text (in the console's encoding) to standard output; raises ERelayError when the
// write fails.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);
void ConsoleFlush();
// Writes one line to standard error and flushes it; raises ERelayError when that fails.
void ConsoleErrorWriteLine(std::string_view text);
// True when standard error (errorStream) or standard output is the stream that the systemd
// journal handed the process (JOURNAL_STREAM names its device and inode), so that a line's
// "<N>" prefix is read as its priority there and nowhere else.
bool ConsoleIsJournal(bool errorStream);
// Reads one line from standard input without its line break; false at end of input.
bool ConsoleReadLine(std::string& line);

// The user's locale conventions that the log and the job summary show.
std::string LocaleTimeSeparator();
std::string LocaleDecimalSeparator();
// The local date and time, and how far local time is ahead of UTC.
struct TLocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  int OffsetMinutes = 0;
};
TLocalTime LocalTimeNow();

}  // namespace relay
