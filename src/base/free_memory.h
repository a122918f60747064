// Handing memory that the program has freed back to the operating system.
#pragma once

namespace relay {

// Sets the heap up so that what a job frees can be given back: called once at the start,
// before any thread exists. Never fails.
void LimitHeapRetention();

// Returns the free parts of the heap to the system, so that an idle connector holds nothing
// that only a past job needed. Takes a few milliseconds at most; never fails.
void ReleaseFreeMemory();

}  // namespace relay
