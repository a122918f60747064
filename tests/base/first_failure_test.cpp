// The parallel check loop gives the answer of a plain loop that stops at its first failure.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/first_failure.h"

namespace relay {
namespace {

// A plain loop, for the answer to compare with.
size_t FirstFailureInOrder(size_t count, const std::set<size_t>& failing) {
  for (size_t i = 0; i < count; ++i)
    if (failing.count(i) != 0) return i;
  return count;
}

TEST(FirstFailureInParallel, GivesTheLowestFailureWhateverTheThreadsMeetFirst) {
  // The sets cover no failure, the first and the last index, neighbours, and failures spread far
  // apart; {400, 3, 998} must give 3 however the threads are scheduled.
  const std::vector<std::set<size_t>> cases = {{}, {0}, {999}, {5, 6, 7}, {400, 3, 998}, {17, 18, 900, 901, 902}};
  for (unsigned workers : {1u, 2u, 4u, 7u}) {
    for (const std::set<size_t>& failing : cases) {
      // The check runs on several threads at once, so the counters are atomic, and each run gets
      // fresh ones.
      std::vector<std::atomic<int>> calls(1000);
      size_t answer = FirstFailureInParallel(1000, workers, [&](size_t i, unsigned worker) {
        EXPECT_LT(worker, workers);
        ++calls[i];
        return failing.count(i) == 0;
      });
      size_t expected = FirstFailureInOrder(1000, failing);
      EXPECT_EQ(answer, expected) << workers << " workers";
      // Only indexes below the answer are held to one call; those above it may have been checked
      // or skipped, depending on timing.
      for (size_t i = 0; i < expected; ++i) ASSERT_EQ(calls[i].load(), 1) << "index " << i << " checked once";
    }
  }
}

TEST(FirstFailureInParallel, AnExceptionIsAFailureAtItsIndex) {
  auto check = [](size_t throwAt, size_t failAt) {
    return [=](size_t i, unsigned) {
      if (i == throwAt) throw std::runtime_error("unreadable");
      return i != failAt;
    };
  };
  for (unsigned workers : {1u, 2u, 4u}) {
    // The throw at 300 comes before the failure at 400, so it reaches the caller; with the failure
    // at 200 the exception is dropped and 200 returned.
    EXPECT_THROW(FirstFailureInParallel(500, workers, check(300, 400)), std::runtime_error);
    EXPECT_EQ(FirstFailureInParallel(500, workers, check(300, 200)), 200u) << "the failure below the exception";
  }
}

TEST(FirstFailureInParallel, UsesNoMoreWorkersThanThereIsWork) {
  // Even no work counts as one worker, and three items are too few to share out. A request for 0
  // workers still gives at least one.
  EXPECT_EQ(ParallelWorkers(0, 4), 1u);
  EXPECT_EQ(ParallelWorkers(3, 4), 1u);
  EXPECT_EQ(ParallelWorkers(1000, 4), 4u);
  EXPECT_GE(ParallelWorkers(1000, 0), 1u);
  EXPECT_EQ(FirstFailureInParallel(0, 4, [](size_t, unsigned) { return false; }), 0u);
}

}  // namespace
}  // namespace relay
