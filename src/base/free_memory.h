// Handing memory that the program has freed back to the operating system.
#pragma once

namespace relay {

// Returns the free parts of the heap to the system, so that an idle connector holds nothing
// that only a past job needed. Takes a few milliseconds at most; never fails.
void ReleaseFreeMemory();

}  // namespace relay
