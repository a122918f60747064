// The stop flag that the signal handlers set, the grace of a stopped job's last calls, and the
// waits that end at a stop.
#include "os/stop_request.h"

#include <algorithm>
#include <atomic>

#include "base/clock.h"

namespace relay {

namespace {

// Lock-free, so that a signal handler may change them.
std::atomic<int> gStops{0};
std::atomic<int64_t> gFirstStopAtMs{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

thread_local bool tGraced = false;

}  // namespace

int StopCount() { return gStops.load(); }

bool StopRequested() { return gStops.load() > 0; }

int64_t FirstStopAtMs() { return gFirstStopAtMs.load(); }

void RequestStop() {
  int64_t none = 0;
  // The clock read is a plain clock_gettime, which a signal handler may call.
  gFirstStopAtMs.compare_exchange_strong(none, std::max<int64_t>(NowMs(), 1));
  gStops.fetch_add(1);
  SetStopEvent();
}

void ResetStopRequests() {
  gStops.store(0);
  gFirstStopAtMs.store(0);
  ClearStopEvent();
}

bool SleepUnlessStopped(int64_t ms) {
  if (StopRequested()) return false;
  const int64_t end = NowMs() + std::max<int64_t>(ms, 0);
  for (;;) {
    int64_t left = end - NowMs();
    if (left <= 0) return true;
    // The event can only say "stopped"; a wake-up without a stop (a signal) waits on, and so
    // does a wait cut to the longest the platforms take.
    if (WaitForStopEvent(static_cast<int>(std::min<int64_t>(left, kLongestStopWaitMs))) && StopRequested())
      return false;
  }
}

TStopGrace::TStopGrace() : FBefore(tGraced) { tGraced = true; }

TStopGrace::~TStopGrace() { tGraced = FBefore; }

TCallStopRule CallStopRule() { return TCallStopRule{tGraced}; }

int64_t TCallStopRule::LeftMs() const {
  if (!StopRequested()) return -1;
  if (!Graced) return 0;
  return std::max<int64_t>(FirstStopAtMs() + kStoppedJobGraceMs - NowMs(), 0);
}

bool TCallStopRule::EndsNow() const { return LeftMs() == 0; }

}  // namespace relay
