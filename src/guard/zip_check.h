// The entry-name check that runs before a job zip is extracted.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace relay {

// True when every name is safe to extract; otherwise false with one sentence naming the
// first bad entry. Never raises.
bool CheckZipEntries(const TStringList& names, std::string& message);

// What one job's zip may unpack to on this machine.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t(4) << 30;
inline constexpr uint64_t kMaxUnpackedFiles = 200000;

// True when a zip stating these totals may be extracted; otherwise false with the sentence
// that refuses it. Never raises.
bool CheckZipTotals(uint64_t bytes, uint64_t files, std::string& message);

}  // namespace relay
