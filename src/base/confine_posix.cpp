// POSIX: Landlock and namespaces, as far as the running kernel has them.
#include "base/confine.h"

#include <climits>
#include <cstdlib>

#include "base/landlock_posix.h"
#include "base/namespaces_posix.h"

namespace relay {

TConfineSupport ProbeConfinement() {
  TConfineSupport support;
  support.LandlockAbi = LandlockAbi();
  support.Namespaces = NamespacesAvailable();
  return support;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

// Tokens are a Windows idea; root's builds are confined like any user's here.
bool ProcessIsElevated() { return false; }

}  // namespace relay
