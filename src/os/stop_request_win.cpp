// Windows stop events: Ctrl+C, Ctrl+Break, closing the console, logging off, shutting down;
// the stop event is a manual-reset event object.
#include "os/stop_request.h"

#include "os/win_support.h"

namespace relay {

namespace {

// Made before main, so that the first console event finds it; never closed.
const HANDLE gStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (StopRequested() && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
    // The second one: the user wants out now; the job is reported and its folder removed at
    // the next start.
    ExitProcess(128 + 2);
  }
  RequestStop();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // For close, log-off and shut-down the process ends as soon as this handler returns, so
  // it holds on while the main thread finishes the job (Windows allows a few seconds).
  Sleep(static_cast<DWORD>(kStopGraceMs));
  return TRUE;
}

}  // namespace

void SetStopEvent() { SetEvent(gStopEvent); }

void ClearStopEvent() { ResetEvent(gStopEvent); }

HANDLE StopEventHandle() { return gStopEvent; }

bool WaitForStopEvent(int ms) {
  return WaitForSingleObject(gStopEvent, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace relay
