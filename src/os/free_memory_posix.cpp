// POSIX (glibc): fixed heap thresholds, and freed memory back to the system through malloc_trim.
#include "os/free_memory.h"

#include <malloc.h>

namespace relay {

namespace {

// Blocks from this size up get a mapping of their own, which goes back as soon as they are
// freed; below it they share the heap.
constexpr int kOwnMappingBytes = 128 * 1024;
// The free top a heap may keep before free() gives it back: each zip helper's heap keeps up
// to this much after the job. Above the 40 KiB that unpacking one zip entry takes and gives
// back, or every entry would cost a trim and fresh pages.
constexpr int kKeptTopBytes = 64 * 1024;

}  // namespace

// glibc's defaults suit a program that runs flat out, not one that idles between jobs:
// - the mapping and trim thresholds grow with the largest block freed so far (up to 32 MiB),
//   so after one large source file every buffer up to its size comes from the heap and a
//   heap keeps twice that free; fixed values stop the growth;
// - every heap keeps 128 KiB of padding above its top, even when trimmed;
// - small blocks freed to a fast bin are merged only later, and a thread's heap (one for each
//   thread of the scan and the zip) merges its top only there, in malloc_trim, which gives
//   back the main heap's top alone: without fast bins a freed block merges at once, and a
//   heap whose top is free gives it back then. Small blocks still go through the per-thread
//   cache in front of the bins.
void LimitHeapRetention() {
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
  mallopt(M_TOP_PAD, 0);
  mallopt(M_MXFAST, 0);
}

// Freed memory stays in malloc's arenas (one for each thread that ever allocated, such as
// the zip's helpers) until it is trimmed; malloc_trim gives back the free pages inside every
// arena, and the main heap's free top (the other heaps give theirs back when it is freed).
void ReleaseFreeMemory() { malloc_trim(0); }

}  // namespace relay
