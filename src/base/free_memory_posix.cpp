// POSIX (glibc): freed memory goes back to the system through malloc_trim.
#include <malloc.h>

#include "base/free_memory.h"

namespace relay {

// Freed memory stays in malloc's arenas (one for each thread that ever allocated, such as
// the zip's helpers) until it is trimmed; malloc_trim visits every arena.
void ReleaseFreeMemory() { malloc_trim(0); }

}  // namespace relay
