// The per-user temporary folder of the POSIX build. Included only by POSIX files.
#pragma once

#include <string>

namespace relay {

// base/brimtallow-relay-UID/, created 0700 when missing. Raises ERelayError when it is not
// a folder of this user's (a link, another owner) or other users may enter it.
std::string PrivateTempFolderIn(const std::string& base);

}  // namespace relay
