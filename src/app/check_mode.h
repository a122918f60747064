// The check mode: the compilers found and the effective settings, without contacting the service.
#pragma once

#include "compilers/compiler_set.h"
#include "config/options.h"

namespace relay {

// Detects the compilers with the options' choices and shows the report. Returns the exit
// code (0); a failure to write the report raises ERelayError.
int CheckMode(const TRelayOptions& opts);
// Writes the report to standard output, one line at a time.
void ShowCheck(const TRelayOptions& opts, const TCompilerSet& compilers);
// The lines of the report; the token itself never appears in them.
TStringList CheckReportLines(const TRelayOptions& opts, const TCompilerSet& compilers);

}  // namespace relay
