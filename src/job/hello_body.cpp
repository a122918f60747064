// The hello body: the connector's version and the compilers it found, as the service reads them.
#include "job/hello_body.h"

#include "base/constants.h"
#include "net/json.h"

namespace relay {

namespace {

// Nests JSON from the inside out: one object per Delphi installation and one for Free Pascal go
// into the compiler information, which goes into the hello body. Plain text passes through
// JsonQuote exactly once, while finished JSON is handed on unquoted. For MsBuild only its presence
// is told, not its text.
std::string DelphiJson(const TDelphiInstall& d) {
  return JsonObject({
      JsonPair("version", JsonQuote(d.Version)),
      JsonPair("product", JsonQuote(d.Product)),
      JsonPair("bds", JsonQuote(d.BdsVersion)),
      JsonPair("platforms", JsonStringArray(d.Platforms)),
      JsonPair("msbuild", JsonBool(!d.MsBuild.empty())),
  });
}

// The single platform is still wrapped in an array, the same shape as in a Delphi entry.
std::string FpcJson(const TFpcInstall& fpc) {
  return JsonObject({
      JsonPair("version", JsonQuote(fpc.Version)),
      JsonPair("platforms", JsonStringArray({fpc.Platform})),
      JsonPair("mode", JsonQuote("delphi")),
  });
}

}  // namespace

std::string CompilerInfoJson(const TCompilerSet& compilers) {
  TStringList installations;
  for (int i = 0; i < compilers.DelphiCount(); ++i) installations.push_back(DelphiJson(compilers.DelphiAt(i)));
  TStringList members = {JsonPair("delphi", JsonArray(installations)), JsonPair("os", JsonQuote(OsDescription()))};
  // Without Free Pascal the member is left out altogether, whereas "delphi" is written even for an
  // empty list.
  if (compilers.Fpc() != nullptr) members.push_back(JsonPair("fpc", FpcJson(*compilers.Fpc())));
  return JsonObject(members);
}

std::string HelloBodyText(const TCompilerSet& compilers) {
  return JsonObject({JsonPair("connector_version", JsonQuote(kConnectorVersion)),
                     JsonPair("compiler_info", CompilerInfoJson(compilers))});
}

}  // namespace relay
