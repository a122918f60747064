// The setup dialogue.
#include <algorithm>

#include "app/program.h"
#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/settings.h"
#include "net/url.h"
#include "os/console.h"

namespace relay {

namespace {
// End of input reads as an empty line, so a closed input is answered like an empty one.
std::string ReadTrimmedLine(const TSetupConsole& console) {
  std::string line;
  if (!console.ReadLine(line)) line.clear();
  return Trim(line);
}

// A token cut short or pasted with something else would only be refused by the service
// later, after the settings were saved; its shape is known here already.
void CheckMachineToken(const std::string& token) {
  const std::string machinePrefix(kMachineTokenPrefix);
  if (!StartsWith(token, machinePrefix))
    throw ERelayError("That is not a machine token. Machine tokens start with " + machinePrefix + " (" +
                      std::string(kAiToolTokenPrefix) + " tokens are for AI tools).");
  std::string_view rest = std::string_view(token).substr(machinePrefix.size());
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), IsTokenChar))
    throw ERelayError("That is not a whole machine token: after " + machinePrefix +
                      " come only letters, digits, - and _. Copy it again from the relay's page.");
}

// The address shown as the answer an empty line keeps; one that breaks a rule is not shown,
// since it may hold a password.
std::string AddressPrompt(const std::string& server) {
  if (!ServerAddressProblem(server).empty()) return "Brimtallow address (the current one is not valid): ";
  return "Brimtallow address [" + server + "]: ";
}
}  // namespace

TSetupConsole StandardSetupConsole() {
  return TSetupConsole{ConsoleReadLine, ConsoleWrite, ConsoleFlush};
}

void RunSetup(TRelayOptions& opts) { RunSetup(opts, StandardSetupConsole()); }

void RunSetup(TRelayOptions& opts, const TSetupConsole& console) {
  console.Write("Paste the machine token from your relay's page on Brimtallow (it starts with " +
                std::string(kMachineTokenPrefix) + "):\n");
  console.Flush();
  std::string token = ReadTrimmedLine(console);
  CheckMachineToken(token);
  opts.Token = token;

  console.Write(AddressPrompt(opts.Server));
  console.Flush();
  std::string server = ReadTrimmedLine(console);
  if (!server.empty()) opts.Server = server;
  CheckServerAddress(opts.Server);

  SaveOptions(opts);
  console.Write("Saved to " + opts.ConfigFile + ". Run BrimtallowRelay to connect.\n");
}

}  // namespace relay
