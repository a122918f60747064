// POSIX 64-bit stream positions (off_t is 64 bits in this build).
#include "base/file_offsets.h"

#include <sys/types.h>

namespace relay {

static_assert(sizeof(off_t) == 8, "large file support is required");

bool SeekFile(std::FILE* f, int64_t offset) { return offset >= 0 && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

int64_t SeekFileEnd(std::FILE* f) { return fseeko(f, 0, SEEK_END) == 0 ? TellFile(f) : -1; }

int64_t TellFile(std::FILE* f) { return static_cast<int64_t>(ftello(f)); }

}  // namespace relay
