// Windows 64-bit stream positions through the C runtime's i64 calls.
#include "base/file_offsets.h"

#include <stdio.h>

namespace relay {

bool SeekFile(std::FILE* f, int64_t offset) { return offset >= 0 && _fseeki64(f, offset, SEEK_SET) == 0; }

int64_t SeekFileEnd(std::FILE* f) { return _fseeki64(f, 0, SEEK_END) == 0 ? TellFile(f) : -1; }

int64_t TellFile(std::FILE* f) { return _ftelli64(f); }

}  // namespace relay
