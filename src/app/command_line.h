// The command line: the usage text and the two-pass parser around the settings file.
#pragma once

#include <string>
#include <vector>

#include "config/options.h"

namespace relay {

// "Brimtallow Relay connector <version>": what --version prints and the usage text begins with.
std::string VersionLine();

// The usage text, one entry per line, and PrintUsage writing it to standard output.
std::vector<std::string> UsageLines();
void PrintUsage();

// Fills opts from the arguments (without the program name): first --config, then
// LoadOptions, then every option over the loaded values. mode receives the last mode word
// (empty when none). Returns false when the usage text or the version line was printed and
// the program is to end. Raises "%s needs a value" and "Unknown option "%s". Run with
// --help.", and whatever LoadOptions raises.
bool ParseCommandLine(const std::vector<std::string>& args, TRelayOptions& opts, std::string& mode);

// The log file (and its format) that a run with these arguments writes, found before the
// settings are loaded and before anything else can fail, so that every fatal start error
// is in it: --log, else log_file of the settings file. Empty for the other modes, for help
// and version, and when none is set. Never raises.
struct TStartLog {
  std::string File;
  std::string Format;
};
TStartLog StartLogOf(const std::vector<std::string>& args);

}  // namespace relay
