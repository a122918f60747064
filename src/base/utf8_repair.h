// Text from outside (compiler output, file names, settings) made into valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// The bytes with every byte that starts no valid UTF-8 sequence replaced by U+FFFD; valid
// text comes back unchanged. For whatever must be UTF-8 whatever it was made from: request
// bodies, log lines, the lines a job reports.
std::string RepairUtf8(std::string_view bytes);

}  // namespace relay
