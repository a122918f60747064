// Check mode (not built yet: it says so rather than pretend).
#include "app/check_mode.h"

#include "base/errors.h"

namespace relay {

int CheckMode(const TRelayOptions&) { throw ERelayError("Check mode is not built yet."); }

}  // namespace relay
