// Windows: the C runtime's heap keeps freed blocks for reuse until _heapmin releases them.
#include <malloc.h>

#include "base/free_memory.h"

namespace relay {

void ReleaseFreeMemory() { _heapmin(); }

}  // namespace relay
