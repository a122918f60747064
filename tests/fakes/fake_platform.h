// What the fake compiler needs from the operating system, one file per platform.
#pragma once

#include <string>
#include <vector>

namespace fake {

// The program's arguments (argv[0] first), as UTF-8.
std::vector<std::string> CommandLineArgs(int argc, char** argv);
// This program's own executable file.
std::string SelfPath();
long CurrentProcessId();
// Every NAME=VALUE entry of this process's environment.
std::vector<std::string> EnvironmentEntries();
// Starts this program again with args and does not wait for it; false when it could not.
bool StartSelf(const std::vector<std::string>& args);

}  // namespace fake
