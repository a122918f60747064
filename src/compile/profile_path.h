// How texts that leave the machine name the user's profile folder (platform: the variable).
#pragma once

#include <string>

namespace relay {

struct TProfileAlias {
  std::string Variable;  // the environment variable that holds the profile folder
  std::string Shown;     // the text shown in its place
};

// Windows: USERPROFILE shown as "%USERPROFILE%"; POSIX: HOME shown as "~".
TProfileAlias ProfileFolderAlias();

}  // namespace relay
