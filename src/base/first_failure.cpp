// Running many independent checks on every core while keeping the answer of a plain loop.
#include "base/first_failure.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace relay {

namespace {

// Indices are handed out a few at a time: small enough to share uneven work out, large enough
// that the shared counter is not touched for every cheap check.
constexpr size_t kChunk = 8;

struct TWorkerResult {
  size_t Failed = SIZE_MAX;
  std::exception_ptr Error;
};

class TFirstFailureRun {
public:
  TFirstFailureRun(size_t count, const std::function<bool(size_t, unsigned)>& check) : FCount(count), FCheck(check) {}

  void Work(unsigned worker, TWorkerResult& result) {
    for (;;) {
      size_t start = FNext.fetch_add(kChunk);
      if (start >= FCount || start >= FLowest.load()) return;
      size_t end = std::min(start + kChunk, FCount);
      for (size_t i = start; i < end && i < FLowest.load(); ++i) {
        if (Passes(i, worker, result)) continue;
        Lower(i);
        return;
      }
    }
  }

private:
  bool Passes(size_t i, unsigned worker, TWorkerResult& result) {
    try {
      if (FCheck(i, worker)) return true;
    } catch (...) {
      result.Error = std::current_exception();
    }
    result.Failed = i;
    return false;
  }

  void Lower(size_t i) {
    size_t seen = FLowest.load();
    while (i < seen && !FLowest.compare_exchange_weak(seen, i)) {
    }
  }

  const size_t FCount;
  const std::function<bool(size_t, unsigned)>& FCheck;
  std::atomic<size_t> FNext{0};
  std::atomic<size_t> FLowest{SIZE_MAX};
};

}  // namespace

unsigned ParallelWorkers(size_t count, unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  size_t chunks = (count + kChunk - 1) / kChunk;
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(workers, chunks)));
}

size_t FirstFailureInParallel(size_t count, unsigned workers, const std::function<bool(size_t, unsigned)>& check) {
  workers = ParallelWorkers(count, workers);
  TFirstFailureRun run(count, check);
  std::vector<TWorkerResult> results(workers);
  {
    std::vector<std::thread> helpers;
    // Joined before results is read, on every path out of this block.
    struct TJoin {
      std::vector<std::thread>& Threads;
      ~TJoin() {
        for (std::thread& t : Threads) t.join();
      }
    } join{helpers};
    for (unsigned w = 1; w < workers; ++w) {
      try {
        helpers.emplace_back([&run, &results, w] { run.Work(w, results[w]); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those started, and this one, share the work
      }
    }
    run.Work(0, results[0]);
  }
  auto first = std::min_element(results.begin(), results.end(),
                                [](const TWorkerResult& a, const TWorkerResult& b) { return a.Failed < b.Failed; });
  if (first->Failed == SIZE_MAX) return count;
  if (first->Error) std::rethrow_exception(first->Error);
  return first->Failed;
}

void ForEachInParallel(size_t count, unsigned workers, const std::function<void(size_t, unsigned)>& work) {
  FirstFailureInParallel(count, workers, [&](size_t i, unsigned worker) {
    work(i, worker);
    return true;
  });
}

}  // namespace relay
