// The program from start to end (parse, run one mode, and turn failures into "Error: " lines)
// and its modes, each in a file of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/options.h"
#include "toolchains/compiler_set.h"

namespace relay {

// Runs the connector with these arguments (without the program name) and returns the
// process exit code: 0, or what the mode returned, or 3 for an error caught at the top.
int RunProgram(const std::vector<std::string>& args);

// What run and verify say when there is no token to send.
inline constexpr const char* kNoTokenLine = "No machine token. Run \"BrimtallowRelay setup\" first.";

// Exit codes beyond 0 that the modes return; other errors reach the top as 3 as well.
inline constexpr int kExitTokenRefused = 2;
inline constexpr int kExitSettings = 3;
inline constexpr int kExitUnreachable = 4;

// The run mode: check the address, detect compilers, require a token, warn, and hand the
// machine to the worker. Returns the exit code: 0 after one job with --once, 2 token refused,
// 3 no token. Raises the address's problem.
int RunMode(const TRelayOptions& opts);

// The verify mode: one hello with the token, as the run mode sends it, and one line saying
// how the service took it. Returns 0 accepted, 2 refused (401, 403), 3 no token, 4 the
// service could not be reached or answered otherwise. Raises the address's problem.
int VerifyMode(const TRelayOptions& opts);

// The check mode: the compilers found and the effective settings, without contacting the
// service. Detects the compilers with the options' choices and shows the report. Returns the
// exit code: 0, or 3 when no token is set, the address breaks a rule or something would
// refuse every build; a failure to write the report raises ERelayError.
int CheckMode(const TRelayOptions& opts);
// What would refuse every build with these settings and compilers, with its fix (see
// EveryBuildRefusal); empty when nothing does. Check shows it, the run stops on it (exit 3).
std::string MachineBuildRefusal(const TRelayOptions& opts, const TCompilerSet& compilers);
// Writes the report to standard output, one line at a time.
void ShowCheck(const TRelayOptions& opts, const TCompilerSet& compilers);
// The lines of the report; the token itself never appears in them, nor an address that
// breaks a rule (its problem is shown instead).
TStringList CheckReportLines(const TRelayOptions& opts, const TCompilerSet& compilers);

// The setup dialogue: ask for the machine token and the service address, then save them.
// Where the dialogue reads and writes; the console by default, a script in tests.
struct TSetupConsole {
  std::function<bool(std::string&)> ReadLine;  // false at end of input
  std::function<void(std::string_view)> Write;
  std::function<void()> Flush;
};
TSetupConsole StandardSetupConsole();

// Reads the token and the address, then SaveOptions. Raises the refusal of anything that is
// not a machine token (brt_m_ and the service's token characters) and of an address that
// breaks a rule of ServerAddressProblem; nothing is saved then. Raises what SaveOptions raises.
void RunSetup(TRelayOptions& opts);
void RunSetup(TRelayOptions& opts, const TSetupConsole& console);

// The autostart command: start the connector at logon (on) or no longer (off).
inline constexpr const char* kAutostartTaskName = "Brimtallow Relay connector";

// Registers or removes the logon task for value "on" or "off" and writes one line saying
// what was done; returns the exit code (0). The task runs "run" with the settings file in
// use and a log file: opts.LogFile, or relay.log beside the default jobs folder (its folder
// is created). Raises ERelayError for another value, on a platform without logon
// tasks, and when the scheduler refuses.
int RunAutostart(const std::string& value, const TRelayOptions& opts);

// The command line the task gives the connector, each argument quoted as Windows programs
// read them: run, the settings file, the log file, then the kept options.
std::string AutostartArguments(const std::string& configFile, const std::string& logFile,
                               const std::vector<std::string>& kept = {});

// The options given with "autostart on" as the task must repeat them: a folder or file made
// absolute (the task starts in the exe's folder), everything else as given. Raises
// ERelayError for --once, which a connector started at logon cannot keep.
std::vector<std::string> AutostartKeptOptions(const std::vector<std::string>& given);

// The task "autostart on" registers: this program, "run" with the settings file and the log
// file (both absolute) and the kept options, in the program's folder. Raises ERelayError
// "The settings file %s does not exist. ..." when there is no settings file to name.
struct TLogonTask;
TLogonTask AutostartTask(const TRelayOptions& opts, const std::string& logFile);

// The log file of a connector started at logon when the settings name none.
std::string DefaultAutostartLogFile(const TRelayOptions& opts);

}  // namespace relay
