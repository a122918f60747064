// The safety gate between an extracted job and the compiler.
#pragma once

#include <string>

namespace relay {

// True when the project in projectFolder may be built; otherwise false with one message.
// Raises only file errors.
bool ScanProject(const std::string& projectFolder, const std::string& platform, const std::string& config,
                 bool allowBuildEvents, bool scanSources, std::string& message);

}  // namespace relay
