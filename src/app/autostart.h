// The autostart command: start the connector at logon (on) or no longer (off).
#pragma once

#include <string>

#include "config/options.h"

namespace relay {

inline constexpr const char* kAutostartTaskName = "Brimtallow Relay connector";

// Registers or removes the logon task for value "on" or "off" and writes one line saying
// what was done; returns the exit code (0). The task runs "run" with the settings file in
// use and a log file: opts.LogFile, or relay.log beside the default jobs folder (its folder
// is created). Raises ERelayError for another value, on a platform without logon
// tasks, and when the scheduler refuses.
int RunAutostart(const std::string& value, const TRelayOptions& opts);

// The command line the task gives the connector, each argument quoted as Windows programs
// read them.
std::string AutostartArguments(const std::string& configFile, const std::string& logFile);

// The log file of a connector started at logon when the settings name none.
std::string DefaultAutostartLogFile(const TRelayOptions& opts);

}  // namespace relay
