// The entry sequence and the top-level error handler.
#include "app/program.h"

#include <exception>

#include "app/command_line.h"
#include "base/constants.h"
#include "config/options.h"
#include "net/http.h"
#include "os/console.h"
#include "os/files.h"
#include "os/free_memory.h"
#include "os/log.h"

namespace relay {

namespace {

int RunChosenMode(const std::string& mode, TRelayOptions& opts) {
  SetHttpNetwork({.CaFile = opts.CaFile, .Proxy = opts.Proxy, .NoProxy = opts.NoProxy});
  if (mode == "setup") {
    RunSetup(opts);
    return 0;
  }
  if (mode == "check") return CheckMode(opts);
  if (mode == "verify") return VerifyMode(opts);
  if (mode == "autostart") return RunAutostart(opts.Autostart, opts);
  return RunMode(opts);
}

// On standard error, and in the log file when one is open: a connector started by a task
// or a unit without a console still leaves its reason.
void ReportError(const std::string& message) { LogPlainLine(TLogLevel::Error, "Error: " + message); }

void OpenStartLog(const std::vector<std::string>& args) {
  TStartLog start = StartLogOf(args);
  if (!start.File.empty()) LogToFile(start.File, ParseLogFormat(start.Format));
}

}  // namespace

int RunProgram(const std::vector<std::string>& args) {
  int exitCode = 0;
  TRelayOptions opts{};
  std::string mode;
  // Before anything allocates much, and before any thread.
  LimitHeapRetention();
  PrepareStandardOutput();
  try {
    OpenStartLog(args);
    bool go = ParseCommandLine(args, opts, mode);
    // The token now lives in opts; compilers and tools started later must not inherit it.
    UnsetEnv(kTokenEnvVar);
    if (go) exitCode = RunChosenMode(mode, opts);
    // Output is buffered when it goes to a pipe or a file, so a reader that has gone may only
    // show here; that is a failed write like any other.
    ConsoleFlush();
  } catch (const std::exception& e) {
    ReportError(e.what());
    if (exitCode == 0) exitCode = kExitSettings;
  } catch (...) {
    ReportError("An unexpected error occurred.");
    if (exitCode == 0) exitCode = kExitSettings;
  }
  try {
    ConsoleFlush();
  } catch (...) {
  }
  return exitCode;
}

}  // namespace relay
