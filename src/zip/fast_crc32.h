// The zip format's CRC-32, computed the fast way: it runs over every byte written and read.
#pragma once

#include <cstdint>
#include <string_view>

namespace relay::zip {

// CRC-32 over any length, with the processor's carry-less multiply where it has one; crc is 0
// to start and the last result to go on.
uint32_t FastCrc32(uint32_t crc, std::string_view data);

}  // namespace relay::zip
