// Usage text and command-line parsing.
#include "app/command_line.h"

#include "app/logon_task.h"
#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/settings.h"
#include "os/console.h"

namespace relay {

namespace {

bool IsHelpWord(const std::string& arg) { return arg == "-h" || arg == "--help" || arg == "/?"; }

// The value of the option at args[i]; raises when the option is the last argument or its
// value is empty. An empty value would not mean "the default" but "the current folder" for
// the folder options (or nothing usable for the others), so it counts as none.
const std::string& OptionValue(const std::vector<std::string>& args, size_t i) {
  if (i + 1 >= args.size() || args[i + 1].empty()) throw ERelayError(Format("%s needs a value", args[i].c_str()));
  return args[i + 1];
}

// The text field an option with a value sets, or null for an argument that is none.
std::string* ValueTarget(const std::string& arg, TRelayOptions& opts, std::string& ignored) {
  if (arg == "--config") return &ignored;  // already taken in the first pass
  if (arg == "--server") return &opts.Server;
  if (arg == "--work") return &opts.WorkDir;
  if (arg == "--delphi") return &opts.DelphiOption;
  if (arg == "--rsvars") return &opts.RsVars;
  if (arg == "--fpc") return &opts.FpcOption;
  if (arg == "--log") return &opts.LogFile;
  if (arg == "autostart") return &opts.Autostart;
  return nullptr;
}

// Applies a flag or a mode word; false when the argument is neither.
bool ApplyWord(const std::string& arg, TRelayOptions& opts, std::string& mode) {
  if (arg == "--allow-build-events") {
    opts.AllowBuildEvents = true;
  } else if (arg == "--no-scan") {
    opts.ScanSources = false;
  } else if (arg == "--no-confine") {
    opts.ConfineBuilds = false;
  } else if (arg == "--keep") {
    opts.KeepJobs = true;
  } else if (arg == "--once") {
    opts.Once = true;
  } else if (arg == "setup" || arg == "check" || arg == "verify" || arg == "run") {
    mode = arg;
  } else {
    return false;
  }
  return true;
}

// The settings file must be known before the settings are loaded, so --config is looked for
// on its own first, wherever it stands.
void TakeConfigFile(const std::vector<std::string>& args, TRelayOptions& opts) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") continue;
    opts.ConfigFile = OptionValue(args, i);
    ++i;
  }
}

}  // namespace

std::string VersionLine() { return "Brimtallow Relay connector " + std::string(kConnectorVersion); }

std::vector<std::string> UsageLines() {
  std::vector<std::string> lines = {
      VersionLine(),
      "",
      "Usage:",
      "  BrimtallowRelay setup     save the machine token (and server) for this user",
      "  BrimtallowRelay check     show the compilers found and the settings",
      "  BrimtallowRelay verify    ask the service whether it accepts the machine token",
      "  BrimtallowRelay           connect and compile jobs until stopped",
      "",
      "Options:",
      "  --config FILE             settings file (default " + DefaultConfigFile() + ")",
      "  --server URL              Brimtallow address (default " + std::string(kDefaultServer) + ")",
      "  --work DIR                folder for job files",
      "  --delphi VER|off          use only this BDS version (e.g. 23.0), or no Delphi",
      "  --rsvars FILE             use this rsvars.bat",
      "  --fpc PATH|off            Free Pascal compiler to use, or none",
      "  --allow-build-events      let .dproj build events run (the relay must allow them too)",
      "  --no-scan                 skip the source scan for paths outside the project (not advised)",
      "  --no-confine              let builds read and write outside their folder (not advised)",
      "  --keep                    keep job folders after each job",
      "  --once                    exit after one job",
      "  --log FILE                also write the log to FILE (kept below 10 MB, one old file)",
      "  --version                 show the version and exit",
      "",
      "The machine token can also come from the " + std::string(kTokenEnvVar) + " environment variable.",
  };
  if (LogonTasksSupported())
    lines.insert(lines.begin() + 7, {"  BrimtallowRelay autostart on|off",
                                     "                            start hidden at each logon, with a log file (or no longer)"});
  return lines;
}

void PrintUsage() {
  for (const std::string& line : UsageLines()) ConsoleWriteLine(line);
}

namespace {

// The second pass: every option over opts; returns the index of the first argument that is
// none (args.size() when all were). Raises "%s needs a value".
size_t ApplyArguments(const std::vector<std::string>& args, TRelayOptions& opts, std::string& mode) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string ignored;
    if (std::string* target = ValueTarget(arg, opts, ignored)) {
      *target = OptionValue(args, i);
      if (arg == "autostart") mode = arg;  // a mode word with a value of its own
      if (arg.starts_with("--") && arg != "--config" && arg != "--log")
        opts.GivenOptions.insert(opts.GivenOptions.end(), {arg, args[i + 1]});
      ++i;
    } else if (ApplyWord(arg, opts, mode)) {
      if (arg.starts_with("--")) opts.GivenOptions.push_back(arg);
    } else {
      break;
    }
  }
  return i;
}

}  // namespace

TStartLog StartLogOf(const std::vector<std::string>& args) {
  TRelayOptions scratch{};
  std::string mode;
  size_t stop = 0;
  try {
    TakeConfigFile(args, scratch);
    if (scratch.ConfigFile.empty()) scratch.ConfigFile = DefaultConfigFile();
    LoadLogSettings(scratch);
    stop = ApplyArguments(args, scratch, mode);
  } catch (const ERelayError&) {
    // A command line that breaks off still says what it names up to there; the parse
    // proper reports the fault.
  }
  bool helpOrVersion = stop < args.size() && (IsHelpWord(args[stop]) || args[stop] == "--version");
  if (helpOrVersion || !(mode.empty() || mode == "run")) return {};
  return {.File = scratch.LogFile, .Format = scratch.LogFormat};
}

bool ParseCommandLine(const std::vector<std::string>& args, TRelayOptions& opts, std::string& mode) {
  mode.clear();
  TakeConfigFile(args, opts);
  LoadOptions(opts);
  size_t i = ApplyArguments(args, opts, mode);
  if (i == args.size()) return true;
  if (IsHelpWord(args[i])) {
    PrintUsage();
    return false;
  }
  if (args[i] == "--version") {
    ConsoleWriteLine(VersionLine());
    return false;
  }
  throw ERelayError(Format("Unknown option \"%s\". Run with --help.", args[i].c_str()));
}

}  // namespace relay
