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

}  // namespace relay
