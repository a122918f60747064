// The program from start to end: parse, run one mode, and turn failures into "Error: " lines.
#pragma once

#include <string>
#include <vector>

namespace relay {

// Runs the connector with these arguments (without the program name) and returns the
// process exit code: 0, or what the mode returned, or 3 for an error caught at the top.
int RunProgram(const std::vector<std::string>& args);

}  // namespace relay
