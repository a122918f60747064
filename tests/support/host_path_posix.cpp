// Host paths on POSIX: the test program runs on the host itself.
#include "support/test_support.h"

namespace relay::test {

std::string FromHostPath(const std::string& path) { return path; }

}  // namespace relay::test
