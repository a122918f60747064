// Whether a path is itself a link (symbolic link, junction or other reparse point).
#pragma once

#include <string_view>

namespace relay {

// True when path names a link, judged without following it; markedAsFolder then says
// whether the link itself is marked as a folder (a directory symlink or junction on Windows).
// False for anything else, a missing path included.
bool IsLinkPath(std::string_view path, bool& markedAsFolder);

}  // namespace relay
