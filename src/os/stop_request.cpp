// The stop flag that the signal handlers set and long waits read.
#include "os/stop_request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"

namespace relay {

namespace {

// Lock-free, so that a signal handler may change it.
std::atomic<int> gStops{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int64_t kSleepStepMs = 50;

}  // namespace

int StopCount() { return gStops.load(); }

bool StopRequested() { return gStops.load() > 0; }

void RequestStop() { gStops.fetch_add(1); }

void ResetStopRequests() { gStops.store(0); }

bool SleepUnlessStopped(int64_t ms) {
  const int64_t end = NowMs() + std::max<int64_t>(ms, 0);
  for (;;) {
    if (StopRequested()) return false;
    int64_t left = end - NowMs();
    if (left <= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kSleepStepMs)));
  }
}

}  // namespace relay
