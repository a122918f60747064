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

// What code inside a build may leave behind. Each makes one thing at path (which must not
// exist) and says whether it could: a named pipe, a listening Unix socket (left open until the
// program ends), a directory junction to target (Windows only; false elsewhere).
bool MakeFifo(const std::string& path);
bool MakeSocket(const std::string& path);
bool MakeJunction(const std::string& path, const std::string& target);

}  // namespace fake
