// The entry-name check that runs before a job zip is extracted.
#pragma once

#include <string>

#include "base/text.h"

namespace relay {

// True when every name is safe to extract; otherwise false with one sentence naming the
// first bad entry. Never raises.
bool CheckZipEntries(const TStringList& names, std::string& message);

}  // namespace relay
