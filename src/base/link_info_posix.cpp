// POSIX links: lstat never follows the link it is given.
#include "base/link_info.h"

#include <sys/stat.h>

#include <string>

namespace relay {

bool IsLinkPath(std::string_view path, bool& markedAsFolder) {
  markedAsFolder = false;
  struct stat st;
  if (lstat(std::string(path).c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

}  // namespace relay
