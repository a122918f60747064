// POSIX stop signals: SIGINT (Ctrl+C, to the whole process group), SIGTERM, and SIGHUP unless
// it was ignored when the program started.
#include "os/stop_request.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace relay {

namespace {

void OnStopSignal(int signal) {
  if (StopRequested()) {
    // The second one: the user wants out now, with the exit code a shell gives a process
    // the signal ended. The job folder goes at the next start.
    _exit(128 + signal);
  }
  RequestStop();
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls fail with EINTR rather than restart, so waits notice at once.
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before{};
    sigaction(signal, nullptr, &before);
    // Whoever started us with SIGHUP ignored (nohup, a detaching shell) wants the connector
    // to outlive its terminal; the other two signals are asked for on purpose.
    if (signal == SIGHUP && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace relay
