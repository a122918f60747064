// The run mode: detect compilers, require a token, warn, and hand the machine to the worker.
#pragma once

#include "config/options.h"

namespace relay {

// Returns the exit code: 0 after one job with --once, 2 token refused, 3 no token.
int RunMode(const TRelayOptions& opts);

}  // namespace relay
