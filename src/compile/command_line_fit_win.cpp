// Windows: CreateProcess takes at most 32,767 characters, the terminating null included.
#include "compile/command_line_fit.h"

namespace relay {

size_t CommandLineLimit() { return 32767; }

}  // namespace relay
