// The setup dialogue.
#include "app/program.h"
#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/settings.h"
#include "os/console.h"

namespace relay {

namespace {
// End of input reads as an empty line, so a closed input is answered like an empty one.
std::string ReadTrimmedLine(const TSetupConsole& console) {
  std::string line;
  if (!console.ReadLine(line)) line.clear();
  return Trim(line);
}
}  // namespace

TSetupConsole StandardSetupConsole() {
  return TSetupConsole{ConsoleReadLine, ConsoleWrite, ConsoleFlush};
}

void RunSetup(TRelayOptions& opts) { RunSetup(opts, StandardSetupConsole()); }

void RunSetup(TRelayOptions& opts, const TSetupConsole& console) {
  const std::string machinePrefix(kMachineTokenPrefix);
  console.Write("Paste the machine token from your relay's page on Brimtallow (it starts with " + machinePrefix +
                "):\n");
  console.Flush();
  std::string token = ReadTrimmedLine(console);
  if (!StartsWith(token, machinePrefix))
    throw ERelayError("That is not a machine token. Machine tokens start with " + machinePrefix + " (" +
                      std::string(kAiToolTokenPrefix) + " tokens are for AI tools).");
  opts.Token = token;

  console.Write("Brimtallow address [" + opts.Server + "]: ");
  console.Flush();
  std::string server = ReadTrimmedLine(console);
  if (!server.empty()) opts.Server = server;

  SaveOptions(opts);
  console.Write("Saved to " + opts.ConfigFile + ". Run BrimtallowRelay to connect.\n");
}

}  // namespace relay
