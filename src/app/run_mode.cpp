// Run mode: detect the compilers, require a token, warn about risky settings, run the worker.
#include "app/logon_task.h"
#include "app/program.h"
#include "compile/build_confinement.h"
#include "job/worker.h"
#include "net/relay_service.h"
#include "net/url.h"
#include "os/console.h"
#include "os/log.h"
#include "os/process.h"
#include "os/sandbox.h"
#include "os/stop_request.h"
#include "toolchains/compiler_set.h"

namespace relay {

int RunMode(const TRelayOptions& opts) {
  // An address the transport would refuse at every attempt is a setting to fix, not a
  // service to wait for.
  CheckServerAddress(opts.Server);
  // Opened before any other work, so a log that cannot be written stops the run at once.
  if (!opts.LogFile.empty()) {
    // Usually open since the start already (see RunProgram).
    if (LogFilePath() != opts.LogFile) LogToFile(opts.LogFile, ParseLogFormat(opts.LogFormat));
    // Started at logon, the console window would sit on the desktop; the file shows the log.
    HideOwnConsoleWindow();
  }
  // Declared before the worker and the service, so the worker goes first on every way out.
  TCompilerSet compilers;
  compilers.Detect(opts.RsVars, opts.DelphiOption, opts.FpcOption);
  if (opts.Token.empty()) {
    LogPlainLine(TLogLevel::Error, kNoTokenLine);
    return kExitSettings;
  }
  // A machine that would refuse every build is a setting to fix, not a worker to offer.
  const std::string refusal = MachineBuildRefusal(opts, compilers);
  if (!refusal.empty()) {
    Log("Error: " + refusal);
    return kExitSettings;
  }
  if (RunningAsAdministrator())
    Log("Warning: running as administrator. Run the connector as a normal user, so builds have only that "
        "user's rights.");
  if (!opts.ScanSources)
    Log("Warning: the source scan is off, so projects can pull in files from outside their folder.");
  const TConfineSupport confine = ProbeConfinement();
  if (opts.ConfineBuilds && !confine.Missing.empty())
    Log("Warning: every build will be refused. " + std::string(CannotConfineError(confine.Missing).what()) +
        " To confine builds here: " + confine.Fix + ".");
  else if (ConfinementIncomplete(confine, opts.ConfineBuilds))
    Log("Warning: builds are not fully confined: " + ConfinementText(confine, opts.ConfineBuilds));
  if (opts.AllowBuildEvents) Log("Build events are allowed on this machine when the relay allows them too.");
  // From here on Ctrl+C and SIGTERM end the run cleanly: a job in progress is reported.
  InstallStopHandlers();
  TRelayService service(opts.Server, opts.Token);
  TRelayWorker worker(opts, compilers, service);
  return worker.Run();
}

}  // namespace relay
