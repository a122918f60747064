// A stop asked for by the user or the system: Ctrl+C, Ctrl+Break, SIGINT, SIGTERM, closing
// the console window, logging off or shutting down. Long waits check it, so the connector
// can end what it is doing cleanly instead of being cut off.
#pragma once

#include <cstdint>

namespace relay {

// Routes the platform's stop signals here, once per process: the first one asks for a stop,
// a second one ends the process at once. Run mode calls it; other modes keep the defaults.
void InstallStopHandlers();

// How many stops were asked for; 0 until the first. A call that began at count N is one that
// a stop interrupts once the count passes N (calls made after the stop are not affected).
int StopCount();
bool StopRequested();
// Asks for a stop as the signal handlers do (tests, and the handlers themselves).
void RequestStop();
// Forgets the stops asked for so far (tests only).
void ResetStopRequests();

// Sleeps up to ms in short steps; returns early, with false, once a stop is asked for.
bool SleepUnlessStopped(int64_t ms);

// Whole seconds of the stop grace: after a stop, what is left of a job must end this soon.
constexpr int64_t kStopGraceMs = 15000;

}  // namespace relay
