// Standard input and output of the console, in UTF-8 text. Everything goes to stdout.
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
// Reads one line from standard input without its line break; false at end of input.
bool ConsoleReadLine(std::string& line);

// The user's locale conventions that the log and the job summary show.
std::string LocaleTimeSeparator();
std::string LocaleDecimalSeparator();
// The local time of day.
void LocalTimeOfDay(int& hour, int& minute, int& second);

}  // namespace relay
