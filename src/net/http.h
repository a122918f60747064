// One HTTP(S) request per call: bodies from memory or a file, replies into memory or a file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "net/url.h"

namespace relay {

struct THttpResponse {
  int Status = 0;
  std::string Body;  // UTF-8 text; empty when the body went to a file
};

class EHttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One call, written with designated initializers so that each part is named at the call:
// Send({.Method = "GET", .Url = url, .OutFile = file}). The members' own empty initializers
// let a call leave out the parts it does not use without a -Wextra warning.
struct THttpRequest {
  std::string Method{};
  std::string Url{};
  TStringList Headers{};   // whole header lines, sent in this order
  std::string Body{};      // sent when BodyFile is empty
  std::string BodyFile{};  // when set, this file's contents are sent as the body instead
  std::string OutFile{};   // when set, receives the reply's body instead of memory
};

// How requests reach the service, from the settings: a CA bundle for TLS (libcurl only; the
// Windows build keeps the system store), and a proxy with the hosts that bypass it. Empty
// fields leave the platform's defaults: the proxy environment variables (libcurl) or
// automatic proxy discovery (WinHTTP).
struct THttpNetwork {
  std::string CaFile{};
  std::string Proxy{};
  std::string NoProxy{};  // host names separated by commas
};
// Set once at start, before the first request and before any thread.
void SetHttpNetwork(const THttpNetwork& network);
const THttpNetwork& HttpNetwork();
// The CA bundle libcurl checks servers against: ca_file, else the CURL_CA_BUNDLE or
// SSL_CERT_FILE environment variable, else empty (the library's system store).
std::string EffectiveCaFile(const THttpNetwork& network);
// What this build's transport makes of the network settings, for the check report.
struct THttpTransportTraits {
  bool TakesCaFile = false;          // false: the system's certificate store, always
  const char* ProxyDefault = "";     // where the proxy comes from when none is set
};
THttpTransportTraits HttpTransportTraits();
// The proxy as it may be shown: a user name or password in it as "***".
std::string ProxyForDisplay(const std::string& proxy);

// Stateless transport: every Send opens and closes its own session. Never raises for an HTTP
// status; raises EHttpError "%s failed: %s (%d)" when the exchange fails, file errors for
// BodyFile/OutFile (a BodyFile of 4 GiB or more is refused before anything is sent), and the
// UTF-8 error for a reply in memory that is not UTF-8. Redirects are followed.
// timeoutMs is an idle limit (no byte moving for that long fails the call, 12002);
// deadlineMs, when above 0, limits the whole call however the bytes trickle (12002 too). A
// stop asked for while a call runs ends it (12017); calls begun after the stop go ahead.
// An instance is used by one thread at a time.
class TRelayHttp {
public:
  explicit TRelayHttp(int timeoutMs, int64_t deadlineMs = 0) : FTimeoutMs(timeoutMs), FDeadlineMs(deadlineMs) {}
  THttpResponse Send(const THttpRequest& request) const;

private:
  int FTimeoutMs;
  int64_t FDeadlineMs;
};

}  // namespace relay
