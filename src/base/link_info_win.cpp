// Windows links: the reparse-point attribute of the path itself.
#include "base/link_info.h"

#include "base/win_support.h"

namespace relay {

bool IsLinkPath(std::string_view path, bool& markedAsFolder) {
  markedAsFolder = false;
  DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  markedAsFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

}  // namespace relay
