// Addresses taken apart by the platform's own URL parser, and the rules an address must meet
// before anything is sent to it.
#pragma once

#include <string>

namespace relay {

struct TUrlParts {
  bool Secure = false;
  std::string Host;  // as written in an address: an IPv6 literal keeps its brackets
  int Port = 0;      // the scheme's own port when the address names none
  std::string Path;  // with the query; "/" when the address has no path
};

// Splits an http:// or https:// address. Raises EHttpError "Only http:// and https:// URLs
// are supported", "The address must not hold a user name or password", or "Not a valid
// http:// or https:// address" (no host, or no port from 1 to 65535). None of them repeats
// the address: it may hold a password.
TUrlParts SplitUrl(const std::string& url);

// What is wrong with the service address as a sentence for the user ("The server address
// must not hold a user name or password."), or empty when nothing is. Never repeats the
// address.
std::string ServerAddressProblem(const std::string& server);
// Raises ERelayError with the problem, if there is one.
void CheckServerAddress(const std::string& server);

// The parts as the platform's parser gives them (libcurl's URL API, WinHttpCrackUrl), before
// any of the rules above. False when the parser refuses the text.
struct TCrackedUrl {
  std::string Scheme;  // lower case
  bool HasUserInfo = false;
  std::string Host;
  int Port = 0;
  std::string Path;
};
bool CrackUrl(const std::string& url, TCrackedUrl& cracked);

}  // namespace relay
