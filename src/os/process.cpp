// The platform-neutral half of the process runner: quoting, limits, and messages.
#include "os/process.h"

#include "base/clock.h"
#include "base/text.h"

namespace relay {

std::string QuoteArg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  return QuotedArg(arg);
}

std::string QuotedArg(const std::string& arg) {
  std::string r = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote.
    r.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    r += c;
  }
  // Doubled so that the closing quote is not read as an escaped one.
  r.append(backslashes * 2, '\\');
  r += '"';
  return r;
}

std::string CommandLineFor(const std::string& exe, const TStringList& args) {
  std::string line = QuoteArg(exe);
  for (const std::string& arg : args) line += " " + QuoteArg(arg);
  return line;
}

TStringList EnvironmentEntries(const TStringList& env) {
  TStringList entries;
  for (const std::string& line : env)
    if (!line.empty()) entries.push_back(line);
  return entries;
}

int64_t ClampTimeoutMs(int64_t timeoutMs) {
  if (timeoutMs < 1) return 1;
  if (timeoutMs > kMaxTimeoutMs) return kMaxTimeoutMs;
  return timeoutMs;
}

ERelayError CannotCreateLogError(const std::string& logFile, int code) {
  return ERelayError(Format("Cannot create the build log %s (error %d)", logFile.c_str(), code));
}

ERelayError CannotStartError(const std::string& exe, int code) {
  return ERelayError(Format("Cannot start %s (error %d)", exe.c_str(), code));
}

ERelayError CannotConfineError(const std::string& reason) {
  return ERelayError(Format("Builds cannot be confined on this machine: %s. Switch confinement off with --no-confine "
                            "(confine_builds=0) to build without it.",
                            reason.c_str()));
}

}  // namespace relay
