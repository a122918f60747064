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
  std::string logFile = FullPath(opts.LogFile.empty() ? DefaultAutostartLogFile(opts) : opts.LogFile);
  TLogonTask task = AutostartTask(opts, logFile);
  // The task runs hidden, so a log that cannot be opened would fail unseen at every logon.
  std::string folder = ExtractFileDir(logFile);
  if (!folder.empty() && !ForceDirectories(folder))
    throw ERelayError(Format("Cannot open the log file %s: %s", logFile.c_str(), LastFileErrorText().c_str()));
  RegisterLogonTask(task);
  ConsoleWriteLine("The connector now starts hidden when you log on; its log is " + logFile + ".");
}

void TurnOff() {
  bool stillRunning = false;
  if (!RemoveLogonTask(kAutostartTaskName, stillRunning)) {
    ConsoleWriteLine("The connector was not set to start when you log on.");
    return;
  }
  ConsoleWriteLine(stillRunning ? "The connector no longer starts when you log on. The one started at logon is still "
                                  "running, hidden; it ends when you log off, or end BrimtallowRelay.exe in Task Manager."
                                : "The connector no longer starts when you log on; none started at logon is running.");
}

// The options that name a folder or a file (--fpc also takes "off"), and the others with a value.
bool TakesPath(const std::string& option) { return option == "--work" || option == "--rsvars" || option == "--fpc"; }
bool TakesValue(const std::string& option) { return TakesPath(option) || option == "--server" || option == "--delphi"; }

}  // namespace

std::string AutostartArguments(const std::string& configFile, const std::string& logFile,
                               const std::vector<std::string>& kept) {
  std::string arguments = "run --config " + QuotedArg(configFile) + " --log " + QuotedArg(logFile);
  for (const std::string& arg : kept) arguments += " " + QuotedArg(arg);
  return arguments;
}

std::vector<std::string> AutostartKeptOptions(const std::vector<std::string>& given) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& option = given[i];
    if (option == "--once")
      throw ERelayError("autostart on does not keep --once: the connector started at logon would end after its "
                        "first job. Leave it out.");
    kept.push_back(option);
    if (!TakesValue(option) || i + 1 >= given.size()) continue;
    const std::string& value = given[++i];
    kept.push_back(TakesPath(option) && value != "off" ? FullPath(value) : value);
  }
  return kept;
}

TLogonTask AutostartTask(const TRelayOptions& opts, const std::string& logFile) {
  std::string configFile = FullPath(opts.ConfigFile);
  // A task that names a missing file would start without a token at every logon, unseen.
  if (!FileExists(configFile))
    throw ERelayError(Format("The settings file %s does not exist. Run \"BrimtallowRelay setup\" first, or name "
                             "an existing one with --config.",
                             configFile.c_str()));
  TLogonTask task;
  task.Name = kAutostartTaskName;
  task.Description = "Starts the Brimtallow Relay connector when you log on.";
  task.Program = OwnProgramPath();
  task.Arguments = AutostartArguments(configFile, FullPath(logFile), AutostartKeptOptions(opts.GivenOptions));
  task.WorkingDir = ExtractFileDir(task.Program);
  return task;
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
  } else {
    TurnOff();
  }
  return 0;
}

}  // namespace relay
