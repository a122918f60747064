// The test program's own path on POSIX.
#include <unistd.h>

#include "support/test_support.h"

namespace relay::test {

std::string TestExecutable() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace relay::test
