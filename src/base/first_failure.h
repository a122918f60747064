// Running many independent checks on every core while keeping the answer of a plain loop.
#pragma once

#include <cstddef>
#include <functional>

namespace relay {

// Calls check(index, worker) for the indices 0 .. count-1 on up to `workers` threads (0: one
// per processor; worker is 0 .. workers-1, for state each thread keeps to itself) and returns
// the lowest index whose check returned false, or count when every check passed. Checks above
// a failure already found are skipped, yet every index below the answer is checked, so the
// answer is the one a loop stopping at its first failure would give. An exception counts as
// a failure at its index and is raised again when that index is the answer.
size_t FirstFailureInParallel(size_t count, unsigned workers, const std::function<bool(size_t, unsigned)>& check);

// Calls work(index, worker) for every index on every core, as FirstFailureInParallel calls its
// checks; what work raises first, in index order, is raised again once every index below it
// is done.
void ForEachInParallel(size_t count, unsigned workers, const std::function<void(size_t, unsigned)>& work);

// The number of workers FirstFailureInParallel would use for count checks.
unsigned ParallelWorkers(size_t count, unsigned workers);

}  // namespace relay
