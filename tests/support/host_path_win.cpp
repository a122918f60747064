// Host paths on Windows: the tests run under Wine, which shows the host's root as drive Z:.
#include "base/text.h"
#include "support/test_support.h"

namespace relay::test {

std::string FromHostPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  return "Z:" + ReplaceChar(path, '/', '\\');
}

}  // namespace relay::test
