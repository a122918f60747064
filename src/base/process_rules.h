// Rules of the process runner that both platform files share.
#pragma once

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/text.h"

namespace relay {

inline constexpr int64_t kMaxTimeoutMs = 2147483647;
// How long a killed tree may take to end before the runner stops waiting for it.
inline constexpr int64_t kKillGraceMs = 10000;
// The exit code reported for a process the runner itself killed.
inline constexpr int kKilledExitCode = 1;

// QuoteArg(exe), then each argument quoted, separated by single spaces.
std::string CommandLineFor(const std::string& exe, const TStringList& args);
// The non-empty lines of an environment list, in order.
TStringList EnvironmentEntries(const TStringList& env);
// Into 1..2147483647: no value ever means an unlimited wait.
int64_t ClampTimeoutMs(int64_t timeoutMs);

ERelayError CannotCreateLogError(const std::string& logFile, int code);
ERelayError CannotStartError(const std::string& exe, int code);

}  // namespace relay
