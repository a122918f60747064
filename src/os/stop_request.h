// A stop asked for by the user or the system: Ctrl+C, Ctrl+Break, SIGINT, SIGTERM, closing
// the console window, logging off or shutting down. Waits block on it and calls watch it, so
// the connector can end what it is doing cleanly instead of being cut off.
#pragma once

#include <cstdint>

namespace relay {

// Routes the platform's stop signals here, once per process: the first one asks for a stop,
// a second one ends the process at once. Run mode calls it; other modes keep the defaults.
void InstallStopHandlers();

// How many stops were asked for; 0 until the first.
int StopCount();
bool StopRequested();
// When the first stop was asked for (NowMs); 0 before.
int64_t FirstStopAtMs();
// Asks for a stop as the signal handlers do (tests, and the handlers themselves); safe in a
// signal handler.
void RequestStop();
// Forgets the stops asked for so far (tests only).
void ResetStopRequests();

// Waits up to ms, blocked on the stop event (no polling); returns early, with false, once a
// stop is asked for.
bool SleepUnlessStopped(int64_t ms);

// Whole seconds of the stop grace: after a stop, what is left of a job must end this soon.
constexpr int64_t kStopGraceMs = 15000;
// Of that, what a stopped job's upload and finish may take together, counted from the stop.
constexpr int64_t kStoppedJobGraceMs = 10000;

// While one lives, calls made on its thread are a job's last steps (its upload and finish): a
// stop ends them kStoppedJobGraceMs after it was asked for, not at once as every other call.
class TStopGrace {
public:
  TStopGrace();
  ~TStopGrace();
  TStopGrace(const TStopGrace&) = delete;
  TStopGrace& operator=(const TStopGrace&) = delete;

private:
  bool FBefore;
};

// What a stop does to one call: taken on the call's thread when it begins, asked (from any
// thread) while it runs.
struct TCallStopRule {
  bool Graced = false;
  // True once a stop ends the call: at once, or at the end of the grace of a graced call.
  bool EndsNow() const;
  // How long a graced call may still go on after a stop (0 when it must end now); -1 before a stop.
  int64_t LeftMs() const;
};
TCallStopRule CallStopRule();

// The platform's stop event: set (safe in a signal handler), cleared (tests only), waited for.
void SetStopEvent();
void ClearStopEvent();
// True when the event was set within ms, which is at most kLongestStopWaitMs.
inline constexpr int kLongestStopWaitMs = 24 * 60 * 60 * 1000;
bool WaitForStopEvent(int ms);

}  // namespace relay
