// POSIX has no registry: no Delphi installation is registered there.
#include "compilers/delphi_install.h"

namespace relay {

void AddRegistryRootsUnder(const std::string& /*subKey*/, TStringList& /*roots*/) {}

}  // namespace relay
