// Windows arguments: the wide command line split by CommandLineToArgvW.
#include "app/program_args.h"

#include <memory>

#include "base/win_support.h"

#include <shellapi.h>

namespace relay {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide.get()[i]));
  return args;
}

}  // namespace relay
