// Handing memory that the program has freed back to the operating system.
#pragma once

#include <functional>

namespace relay {

// Sets the heap up so that what a job frees can be given back: called once at the start,
// before any thread exists. Never fails.
void LimitHeapRetention();

// Returns the free parts of the heap to the system, so that an idle connector holds nothing
// that only a past job needed. Takes a few milliseconds at most; never fails.
void ReleaseFreeMemory();

// Runs work on a thread of its own and returns once it and the thread have ended, raising
// whatever work raised. The C library keeps a cache of freed small blocks for each thread
// (glibc does), which no trim reaches and which pins the pages those blocks lie on; a job's
// large steps run here, so that what they leave in it goes back with their thread, and
// their thread-local buffers with it. The free heap is then given back (ReleaseFreeMemory),
// however work ended. Without a thread to be had, work runs on the caller's.
void RunOnFreshThread(const std::function<void()>& work);

}  // namespace relay
