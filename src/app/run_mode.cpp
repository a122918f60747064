// Run mode (not built yet: it says so rather than pretend).
#include "app/run_mode.h"

#include "base/errors.h"

namespace relay {

int RunMode(const TRelayOptions&) { throw ERelayError("Run mode is not built yet."); }

}  // namespace relay
