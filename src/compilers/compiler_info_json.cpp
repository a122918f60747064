// The compiler description that the hello sends to the service.
#include "compilers/compiler_set.h"
#include "net/json.h"

namespace relay {

namespace {

// Turns the detected compilers into one JSON object: InfoJson takes the Delphi installations in
// the set's own order and adds the system's description and, where found, Free Pascal. It only
// reads the set, so Detect has to run first; before that the "delphi" array is empty.
std::string DelphiJson(const TDelphiInstall& d) {
  return JsonObject({
      JsonPair("version", JsonQuote(d.Version)),
      JsonPair("product", JsonQuote(d.Product)),
      JsonPair("bds", JsonQuote(d.BdsVersion)),
      JsonPair("platforms", JsonStringArray(d.Platforms)),
      JsonPair("msbuild", JsonBool(!d.MsBuild.empty())),
  });
}

std::string FpcJson(const TFpcInstall& fpc) {
  return JsonObject({
      JsonPair("version", JsonQuote(fpc.Version)),
      JsonPair("platforms", JsonStringArray({fpc.Platform})),
      JsonPair("mode", JsonQuote("delphi")),
  });
}

}  // namespace

std::string TCompilerSet::InfoJson() const {
  TStringList installations;
  for (int i = 0; i < DelphiCount(); ++i) installations.push_back(DelphiJson(DelphiAt(i)));
  TStringList members = {JsonPair("delphi", JsonArray(installations)), JsonPair("os", JsonQuote(OsDescription()))};
  // Without Free Pascal the key is left out, not sent as null.
  if (Fpc() != nullptr) members.push_back(JsonPair("fpc", FpcJson(*Fpc())));
  return JsonObject(members);
}

}  // namespace relay
