// The rules every address meets, over the platform's parser.
#include "net/url.h"

#include "base/errors.h"
#include "base/text.h"
#include "net/http.h"

namespace relay {

namespace {

enum class TUrlFault { None, Scheme, UserInfo, Malformed };

// The scheme is judged before the rest, as written, so that an address with another scheme,
// or one a lenient parser would read as http ("https:/host"), is refused in the same words
// on every platform.
TUrlFault Examine(const std::string& url, TUrlParts& parts) {
  if (!StartsText("http://", url) && !StartsText("https://", url)) return TUrlFault::Scheme;
  TCrackedUrl cracked;
  if (!CrackUrl(url, cracked)) return TUrlFault::Malformed;
  if (cracked.Scheme != "http" && cracked.Scheme != "https") return TUrlFault::Scheme;
  // Credentials in an address would travel to every server a redirect names, and would show
  // wherever the address is shown.
  if (cracked.HasUserInfo) return TUrlFault::UserInfo;
  // A parser that does not know IPv6 literals (Wine's WinHTTP) cuts the host at its first
  // colon; port 0 is what a parser gives for a port it could not read.
  bool hostCut = !cracked.Host.empty() && cracked.Host.front() == '[' && cracked.Host.back() != ']';
  if (cracked.Host.empty() || hostCut || cracked.Port < 1 || cracked.Port > 65535) return TUrlFault::Malformed;
  // libcurl decodes "%7f" in a host and WinHTTP keeps it: either way the request, whose
  // address is written again from the parts, would not name the host that was checked.
  for (char c : cracked.Host)
    if (static_cast<unsigned char>(c) <= 32 || c == '\x7f' || c == '%') return TUrlFault::Malformed;
  parts.Secure = cracked.Scheme == "https";
  // Parsers differ on whether an IPv6 literal keeps its brackets; the form of addresses
  // keeps them, so that host and port can be told apart wherever the host is written.
  bool bareIpv6 = cracked.Host.find(':') != std::string::npos && cracked.Host.front() != '[';
  parts.Host = bareIpv6 ? "[" + cracked.Host + "]" : cracked.Host;
  parts.Port = cracked.Port;
  parts.Path = cracked.Path.empty() ? "/" : cracked.Path;
  return TUrlFault::None;
}

}  // namespace

TUrlParts SplitUrl(const std::string& url) {
  TUrlParts parts;
  switch (Examine(url, parts)) {
    case TUrlFault::None: return parts;
    case TUrlFault::Scheme: throw EHttpError("Only http:// and https:// URLs are supported");
    case TUrlFault::UserInfo: throw EHttpError("The address must not hold a user name or password");
    case TUrlFault::Malformed: break;
  }
  throw EHttpError("Not a valid http:// or https:// address");
}

std::string ServerAddressProblem(const std::string& server) {
  TUrlParts parts;
  switch (Examine(server, parts)) {
    case TUrlFault::None: return {};
    case TUrlFault::Scheme: return "The server address must start with http:// or https://.";
    case TUrlFault::UserInfo: return "The server address must not hold a user name or password.";
    case TUrlFault::Malformed: break;
  }
  return "The server address is not a valid http:// or https:// address.";
}

void CheckServerAddress(const std::string& server) {
  std::string problem = ServerAddressProblem(server);
  if (!problem.empty()) throw ERelayError(problem);
}

}  // namespace relay
