// Verify mode: one hello with the machine token, and how the service took it.
#include <exception>
#include <memory>

#include "app/program.h"
#include "base/text.h"
#include "job/worker.h"
#include "net/relay_service.h"
#include "net/url.h"
#include "os/console.h"
#include "os/log.h"
#include "toolchains/compiler_set.h"

namespace relay {

namespace {

// Every line goes through the token mask: the service's own words are shown too.
int Say(int exitCode, const std::string& line) {
  ConsoleWriteLine(MaskTokens(line));
  return exitCode;
}

}  // namespace

int VerifyMode(const TRelayOptions& opts) {
  CheckServerAddress(opts.Server);
  if (opts.Token.empty()) return Say(kExitSettings, kNoTokenLine);
  // The same hello as the run mode's, so that what the service says here holds for a run.
  TCompilerSet compilers;
  compilers.Detect(opts.RsVars, opts.DelphiOption, opts.FpcOption);
  TRelayService service(opts.Server, opts.Token);
  std::unique_ptr<TJValue> reply;
  int status = 0;
  try {
    status = service.Post("/relay/hello", HelloBodyText(compilers), reply);
  } catch (const std::exception& e) {
    return Say(kExitUnreachable, Format("Cannot reach %s: %s", opts.Server.c_str(), AsSentence(e.what()).c_str()));
  }
  if (status == 200) {
    std::string name = reply ? reply->Str("relay_name", "") : std::string();
    return Say(0, Format("The service at %s accepts this machine's token (relay \"%s\").", opts.Server.c_str(),
                         name.c_str()));
  }
  std::string answer = ApiErrorText(status, reply.get());
  if (status == 401 || status == 403)
    return Say(kExitTokenRefused,
               Format("The service at %s refused this machine's token (%s). Copy the current machine token from "
                      "the relay's page and run \"BrimtallowRelay setup\".",
                      opts.Server.c_str(), answer.c_str()));
  return Say(kExitUnreachable, Format("The service at %s did not take the hello: %s", opts.Server.c_str(),
                                      AsSentence(answer).c_str()));
}

}  // namespace relay
