// 64-bit positions in stdio streams: the C library's long is 32 bits wide on Windows.
#pragma once

#include <cstdint>
#include <cstdio>

namespace relay {

// Moves to an absolute position; false when the stream refuses.
bool SeekFile(std::FILE* f, int64_t offset);
// Moves to the end and returns the size, or -1.
int64_t SeekFileEnd(std::FILE* f);
// The current position, or -1.
int64_t TellFile(std::FILE* f);

}  // namespace relay
