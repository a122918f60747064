// The check mode: the compilers found and the effective settings, without contacting the service.
#pragma once

#include "compilers/compiler_set.h"
#include "config/options.h"

namespace relay {

// Returns the exit code (0).
int CheckMode(const TRelayOptions& opts);
void ShowCheck(const TRelayOptions& opts, const TCompilerSet& compilers);

}  // namespace relay
