// The files a failed link leaves behind.
#include "compile/linker_leftovers.h"

#include "base/text.h"

namespace relay {

bool IsLinkerLeftover(const std::string& nameInOutputFolder) {
  const std::string name = AsciiLower(nameInOutputFolder);
  if (name == "ppas.sh" || name == "ppas.bat") return true;
  return StartsWith(name, "link") && EndsWith(name, ".res") && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace relay
