// POSIX stop signals: SIGINT (Ctrl+C, to the whole process group), SIGTERM, and SIGHUP unless
// it was ignored when the program started; the stop event is an eventfd.
#include "os/stop_request.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace relay {

namespace {

// Made on first use, and by InstallStopHandlers before any handler can run, so that a handler
// always finds it; never closed. Non-blocking, so that setting and clearing it never wait.
// Not made before main: a program started from this one sees no descriptor of ours.
std::atomic<int> gStopEvent{-1};

int StopEvent() {
  static std::once_flag once;
  std::call_once(once, [] { gStopEvent.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); });
  return gStopEvent.load();
}

void OnStopSignal(int signal) {
  if (StopRequested()) {
    // The second one: the user wants out now, with the exit code a shell gives a process
    // the signal ended. The job is reported and its folder removed at the next start.
    _exit(128 + signal);
  }
  const int saved = errno;
  RequestStop();
  errno = saved;
}

}  // namespace

void SetStopEvent() {
  const uint64_t one = 1;
  // In a signal handler the event exists already; StopEvent then only reads it.
  const int fd = gStopEvent.load();
  ssize_t written = write(fd >= 0 ? fd : StopEvent(), &one, sizeof one);
  (void)written;  // the counter is full or the event missing: the flag still says it
}

void ClearStopEvent() {
  uint64_t count = 0;
  ssize_t got = read(StopEvent(), &count, sizeof count);
  (void)got;
}

bool WaitForStopEvent(int ms) {
  pollfd watched{StopEvent(), POLLIN, 0};
  return poll(&watched, 1, ms) > 0 && (watched.revents & POLLIN) != 0;
}

void InstallStopHandlers() {
  StopEvent();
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
