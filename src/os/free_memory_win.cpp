// Windows: the C runtime's heap keeps freed blocks for reuse until _heapmin releases them.
#include <malloc.h>

#include "os/free_memory.h"

namespace relay {

// The C runtime's heap is the system's own, which sets no thresholds to grow and keeps no
// per-thread heaps; it has nothing to set up.
void LimitHeapRetention() {}

void ReleaseFreeMemory() { _heapmin(); }

}  // namespace relay
