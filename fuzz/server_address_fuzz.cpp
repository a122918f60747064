// Fuzz target: any text as the server address. Every check gives the same verdict in one of its
// fixed sentences (none repeats the address, which may hold a password), and an address that passes is rebuilt (as the request is) into one that splits
// into the same parts, so that what was checked is where the request goes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "base/errors.h"
#include "net/http.h"
#include "net/url.h"

namespace {

const std::set<std::string> kProblems = {"", "The server address must start with http:// or https://.",
                                         "The server address must not hold a user name or password.",
                                         "The server address is not a valid http:// or https:// address."};
const std::set<std::string> kSplitErrors = {"Only http:// and https:// URLs are supported",
                                            "The address must not hold a user name or password",
                                            "Not a valid http:// or https:// address"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace relay;
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string problem = ServerAddressProblem(url);
  if (kProblems.count(problem) == 0) abort();
  bool checked = true;
  try {
    CheckServerAddress(url);
  } catch (const ERelayError& e) {
    checked = false;
    if (e.what() != problem) abort();
  }
  if (checked != problem.empty()) abort();

  TUrlParts parts;
  try {
    parts = SplitUrl(url);
  } catch (const EHttpError& e) {
    if (problem.empty() || kSplitErrors.count(e.what()) == 0) abort();
    return 0;
  }
  if (!problem.empty()) abort();
  if (parts.Host.empty() || parts.Port < 1 || parts.Port > 65535 || parts.Path.empty()) abort();
  const std::string rebuilt =
      std::string(parts.Secure ? "https://" : "http://") + parts.Host + ":" + std::to_string(parts.Port) + parts.Path;
  TUrlParts again = SplitUrl(rebuilt);
  if (again.Secure != parts.Secure || again.Host != parts.Host || again.Port != parts.Port || again.Path != parts.Path)
    abort();
  return 0;
}
