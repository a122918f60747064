// Processes: running one program with its output in a log file, under a time limit, as a
// contained tree; this process's own id and arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "os/sandbox.h"

namespace relay {

struct TRunResult {
  int ExitCode = -1;  // -1 until started; 1 after our kill; 128 + signal on POSIX
  bool TimedOut = false;
  bool Stopped = false;  // the connector was asked to stop, and ended the tree early
  int64_t DurationMs = 0;
};

// Starts exe (a path; never searched on PATH) with args (each quoted as needed) in workDir.
// env null: inherited; otherwise the child's whole environment (NAME=VALUE, empty lines
// skipped). Standard output and error go to logFile (created or emptied), standard input is
// the null device. timeoutMs is clamped into 1..2147483647. When the limit runs out, or when
// the program has ended, every process it started is ended too; a stop of the connector
// (see stop_request.h) ends them at once. Blocks until then.
// Raises ERelayError "Cannot create the build log %s (error %d)" or "Cannot start %s (error %d)"
// (the Windows error code, or errno on POSIX).
// Windows: the tree is a kill-on-close job object. POSIX: the child leads its own process
// group and dies with the calling thread; the calling process becomes a child subreaper on
// the first call, and when RunProcess returns it has killed and reaped the group and every
// child of its own that appeared since the start (descendants re-parented to it), leaving
// children it had before alone. Without namespaces a small guardian process ends the group
// should the connector die during the run. Core dumps are off for the tree.
// confinement null: the tree is contained but not confined. Otherwise the tree is confined
// (see TConfinement; on Windows the job object's UI limits, and a restricted token when the
// connector is elevated). POSIX: when any part of the sandbox but Landlock cannot be made,
// nothing is started and CannotConfineError is raised with the reason; Landlock is added at
// the kernel's ABI, or left out where the kernel has none.
// Call it from the main thread, one program at a time.
TRunResult RunProcess(const std::string& exe, const TStringList& args, const std::string& workDir,
                      const TStringList* env, const std::string& logFile, int64_t timeoutMs,
                      const TConfinement* confinement = nullptr);

// One argument quoted for the Windows command-line splitting rules, where it needs quotes.
std::string QuoteArg(const std::string& arg);
// The same, always in quotes.
std::string QuotedArg(const std::string& arg);
// Appends this process's environment as NAME=VALUE lines, in the order of the block.
void ReadEnvironment(TStringList& list);

// This process's own id, for names that must differ between processes running side by side.
int CurrentProcessId();

// The processors this process may run on, at least 1: where the user or a container keeps the
// connector to a few cores, its parallel work starts a thread for each of those, not for every
// processor of the machine.
unsigned UsableProcessorCount();

// Every argument after the program name. Windows reads the wide command line, so names
// outside the ANSI code page survive; POSIX takes argv as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Rules of the runner that both platform files share.
inline constexpr int64_t kMaxTimeoutMs = 2147483647;
// How long a killed tree may take to end before the runner stops waiting for it.
inline constexpr int64_t kKillGraceMs = 10000;
// The exit code reported for a process the runner itself killed.
inline constexpr int kKilledExitCode = 1;

// QuoteArg(exe), then each argument quoted, separated by single spaces.
std::string CommandLineFor(const std::string& exe, const TStringList& args);
// The non-empty lines of an environment list, in order.
TStringList EnvironmentEntries(const TStringList& env);
// Into 1..2147483647: no value ever means an unlimited wait.
int64_t ClampTimeoutMs(int64_t timeoutMs);

ERelayError CannotCreateLogError(const std::string& logFile, int code);
ERelayError CannotStartError(const std::string& exe, int code);
// "Builds cannot be confined on this machine: <reason>. Switch confinement off with ...": a
// confined build that cannot have its whole sandbox is never started.
ERelayError CannotConfineError(const std::string& reason);

}  // namespace relay
