// The setup dialogue: ask for the machine token and the service address, then save them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/options.h"

namespace relay {

// Where the dialogue reads and writes; the console by default, a script in tests.
struct TSetupConsole {
  std::function<bool(std::string&)> ReadLine;  // false at end of input
  std::function<void(std::string_view)> Write;
  std::function<void()> Flush;
};
TSetupConsole StandardSetupConsole();

// Reads the token and the address, then SaveOptions. Raises the refusal of anything that is
// not a machine token (nothing is saved), and what SaveOptions raises.
void RunSetup(TRelayOptions& opts);
void RunSetup(TRelayOptions& opts, const TSetupConsole& console);

}  // namespace relay
