// What the hello (and every heartbeat) tells the service about this connector.
#pragma once

#include <string>

#include "toolchains/compiler_set.h"

namespace relay {

// The compilers found, as compact JSON with its members in a fixed order.
std::string CompilerInfoJson(const TCompilerSet& compilers);
// {"connector_version":...,"compiler_info":...}
std::string HelloBodyText(const TCompilerSet& compilers);

}  // namespace relay
