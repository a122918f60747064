// Windows stop events: Ctrl+C, Ctrl+Break, closing the console, logging off, shutting down.
#include "os/stop_request.h"

#include "os/win_support.h"

namespace relay {

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (StopRequested() && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
    // The second one: the user wants out now; the job folder goes at the next start.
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

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace relay
