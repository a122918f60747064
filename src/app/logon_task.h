// A task that starts a program in the user's own session when the user logs on.
#pragma once

#include <string>

namespace relay {

// Whether this platform has such tasks (Windows' Task Scheduler); elsewhere the calls below
// raise ERelayError.
bool LogonTasksSupported();

struct TLogonTask {
  std::string Name;         // the task's name in the scheduler's top folder
  std::string Description;  // shown in the scheduler's own views
  std::string Program;      // full path of the program
  std::string Arguments;    // one command-line text, quoted as the program reads it
  std::string WorkingDir;
};

// Creates the task, or replaces one of the same name, for the current user: it runs at that
// user's logon with the user's own rights (never elevated), without a time limit, once at a
// time. Raises ERelayError with the scheduler's reason.
void RegisterLogonTask(const TLogonTask& task);
// Removes the task; false when there was none. stillRunning tells whether a program the task
// started was running when it was removed (removing the task does not end it). Raises
// ERelayError on any other failure.
bool RemoveLogonTask(const std::string& name, bool& stillRunning);

// The full path of the running program.
std::string OwnProgramPath();

// Hides the console window when this process is alone in a console made for it (started
// by the scheduler or from Explorer, not from a terminal). Does nothing elsewhere.
void HideOwnConsoleWindow();

// The task definition: a logon trigger for user (Domain\name) only, run as that user with
// an interactive token and the least privileges, no time limit, a second start ignored,
// restarted after a failure up to kLogonTaskRestarts times kLogonTaskRestartInterval apart,
// hidden in the scheduler's views, started on batteries too. Every text is XML-escaped.
inline constexpr int kLogonTaskRestarts = 3;
inline constexpr const char* kLogonTaskRestartInterval = "PT1M";
std::string LogonTaskXml(const TLogonTask& task, const std::string& user);

}  // namespace relay
