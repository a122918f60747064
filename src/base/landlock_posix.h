// Landlock rulesets for the POSIX process runner (Linux only; a kernel without it gives none).
#pragma once

#include "base/confine.h"

namespace relay {

// The highest Landlock ABI of the running kernel; 0 when it has none or has it switched off.
int LandlockAbi();

// A ruleset descriptor (close-on-exec) that grants what confinement lists and handles every
// right the given ABI knows, so that all else is denied; -1 when abi is 0 or the kernel
// refuses. The caller owns the descriptor.
int CreateLandlockRuleset(const TConfinement& confinement, int abi);

// In a freshly forked child: ends the right to gain privileges and applies the ruleset.
// Only system calls, so it is safe between fork and exec. False when the kernel refused.
bool RestrictSelf(int rulesetFd);

}  // namespace relay
