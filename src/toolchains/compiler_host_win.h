// Registry reading for the Delphi search (Windows only).
#pragma once

#include <string>

#include "os/win_support.h"

namespace relay {

// A REG_SZ or REG_EXPAND_SZ value (unexpanded) of at most 2046 bytes; empty for any other
// type, a longer value, or a value that cannot be read.
std::string ReadRegString(HKEY key, const std::string& valueName);

}  // namespace relay
