// POSIX has no logon tasks here: the systemd user unit starts the connector instead.
#include "app/logon_task.h"

#include "base/errors.h"

namespace relay {

bool LogonTasksSupported() { return false; }

void RegisterLogonTask(const TLogonTask&) { throw ERelayError("Logon tasks exist only on Windows"); }

bool RemoveLogonTask(const std::string&, bool&) { throw ERelayError("Logon tasks exist only on Windows"); }

std::string OwnProgramPath() { return {}; }

void HideOwnConsoleWindow() {}

}  // namespace relay
