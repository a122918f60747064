// RunOnFreshThread: the work runs to its end on a thread that ends with it, and what it
// raises reaches the caller as it was raised.
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "base/errors.h"
#include "os/free_memory.h"

namespace relay {
namespace {

TEST(RunOnFreshThread, RunsTheWorkOnAnotherThreadAndReturnsOnceItEnded) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker = caller;
  bool finished = false;
  RunOnFreshThread([&] {
    worker = std::this_thread::get_id();
    // Long enough that a caller who did not wait would see the work unfinished.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  EXPECT_NE(worker, caller);
  EXPECT_TRUE(finished);
}

// What the work's thread keeps for itself (the scan's read buffer, the heap's cache of
// freed blocks) is gone by the time the caller goes on.
int gThreadStateEnded = 0;
struct TThreadState {
  ~TThreadState() { ++gThreadStateEnded; }
};

TEST(RunOnFreshThread, TheWorksThreadLocalStateEndsWithIt) {
  gThreadStateEnded = 0;
  for (int round = 1; round <= 2; ++round) {
    RunOnFreshThread([] {
      thread_local TThreadState state;
      (void)state;
    });
    EXPECT_EQ(gThreadStateEnded, round);
  }
}

TEST(RunOnFreshThread, WhatTheWorkRaisesReachesTheCallerUnchanged) {
  try {
    RunOnFreshThread([] { throw ERelayError("Cannot read file \"a.pas\". Permission denied"); });
    ADD_FAILURE() << "nothing was raised";
  } catch (const ERelayError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read file \"a.pas\". Permission denied");
  }
  EXPECT_THROW(RunOnFreshThread([] { throw std::bad_alloc(); }), std::bad_alloc);
  // The caller's thread is not left in a state that stops the next run.
  int runs = 0;
  RunOnFreshThread([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace relay
