// POSIX arguments: argv is already UTF-8 bytes.
#include "app/program_args.h"

namespace relay {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace relay
