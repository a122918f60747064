// The autostart command's rules and messages; the scheduler itself is behind logon_task.h.
#include "app/logon_task.h"
#include "app/program.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/settings.h"
#include "os/console.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"

namespace relay {

namespace {

void TurnOn(const TRelayOptions& opts) {
  std::string logFile = opts.LogFile.empty() ? DefaultAutostartLogFile(opts) : opts.LogFile;
  // The task runs hidden, so a log that cannot be opened would fail unseen at every logon.
  std::string folder = ExtractFileDir(logFile);
  if (!folder.empty() && !ForceDirectories(folder))
    throw ERelayError(Format("Cannot open the log file %s: %s", logFile.c_str(), LastFileErrorText().c_str()));
  TLogonTask task;
  task.Name = kAutostartTaskName;
  task.Description = "Starts the Brimtallow Relay connector when you log on.";
  task.Program = OwnProgramPath();
  task.Arguments = AutostartArguments(opts.ConfigFile, logFile);
  task.WorkingDir = ExtractFileDir(task.Program);
  RegisterLogonTask(task);
  ConsoleWriteLine("The connector now starts hidden when you log on; its log is " + logFile + ".");
}

}  // namespace

std::string AutostartArguments(const std::string& configFile, const std::string& logFile) {
  return "run --config " + QuotedArg(configFile) + " --log " + QuotedArg(logFile);
}

std::string DefaultAutostartLogFile(const TRelayOptions& opts) {
  // Beside the default jobs folder: the per-user local data, never roamed to other machines.
  std::string jobs = ExcludeTrailingDelim(DefaultWorkDir(opts.ConfigFile));
  return IncludeTrailingDelim(ExtractFileDir(jobs)) + "relay.log";
}

int RunAutostart(const std::string& value, const TRelayOptions& opts) {
  if (value != "on" && value != "off") throw ERelayError("autostart takes on or off");
  if (!LogonTasksSupported())
    throw ERelayError(
        "autostart is for Windows. Here the systemd user unit starts the connector: "
        "systemctl --user enable --now brimtallow-relay");
  if (value == "on") {
    TurnOn(opts);
  } else if (RemoveLogonTask(kAutostartTaskName)) {
    ConsoleWriteLine("The connector no longer starts when you log on.");
  } else {
    ConsoleWriteLine("The connector was not set to start when you log on.");
  }
  return 0;
}

}  // namespace relay
