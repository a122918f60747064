// One HTTP(S) request per call: bodies from memory or a file, replies into memory or a file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/url.h"

namespace relay {

struct THttpResponse {
  int Status = 0;
  std::string Body;        // UTF-8 text; empty when the body went to a file
  std::string RetryAfter;  // the reply's Retry-After header as sent; empty without one
};

class EHttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A reply whose status arrived but whose body held in memory could not be taken: not UTF-8,
// or larger than the limit. The status stays known to the caller.
class EHttpReplyError : public EHttpError {
public:
  EHttpReplyError(const std::string& message, int status) : EHttpError(message), FStatus(status) {}
  int Status() const { return FStatus; }

private:
  int FStatus;
};

// The wait a Retry-After header asks for, in seconds: its delay in seconds, or the time until
// its HTTP date (0 for a date gone by); -1 for an empty or unreadable text. nowUnixSeconds is
// the wall clock's.
int64_t RetryAfterSeconds(const std::string& text, int64_t nowUnixSeconds);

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
  bool EndsWhenStalled{};  // a download or upload: it ends once it stalls (see kStallBytesPerSecond)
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
// A transfer that moves fewer than kStallBytesPerSecond on average over a whole stall window
// (kStallWindowMs) ends with "<step> failed: the transfer stalled, under 1 KiB/s for 60 s",
// followed by " (12002)" where the transport shows WinHTTP's numbers.
inline constexpr int64_t kStallBytesPerSecond = 1024;
inline constexpr int64_t kStallWindowMs = 60000;
// The stall window in force: kStallWindowMs, unless a test has shortened it.
int64_t StallWindowMs();
// A test seam, never a setting: the stall window of every later transfer (0 restores
// kStallWindowMs). It must not change while transfers run.
void SetStallWindowForTests(int64_t ms);
// The failure of a transfer that stalled, at step.
EHttpError StallFailure(std::string_view step, bool withCode);

// Stateless transport: every Send opens and closes its own session. Never raises for an HTTP
// status; raises EHttpError "%s failed: %s (%d)" when the exchange fails, file errors for
// BodyFile/OutFile (a BodyFile of 4 GiB or more is refused before anything is sent), and
// EHttpReplyError for a reply in memory that is not UTF-8 or too large. Redirects are followed.
// timeoutMs is an idle limit (no byte moving for that long fails the call, 12002);
// deadlineMs, when above 0, limits the whole call however the bytes trickle (12002 too). A
// stop ends a call within a second (12017), also one begun after it; a call made under a
// TStopGrace (a stopped job's upload and finish) only once that grace is over.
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
