// The program's own command-line arguments as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace relay {

// Every argument after the program name. Windows reads the wide command line, so names
// outside the ANSI code page survive; POSIX takes argv as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace relay
