// POSIX: the longest single argument Linux accepts stands for the whole line.
#include "compile/command_line_fit.h"

namespace relay {

size_t CommandLineLimit() { return 131072; }

}  // namespace relay
