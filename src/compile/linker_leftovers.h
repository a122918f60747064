// Files a compiler leaves in its output folder when a link fails, which are no output.
#pragma once

#include <string>

namespace relay {

// Whether a file directly in the output folder is Free Pascal's link script (link*.res) or
// its linking batch (ppas.sh, ppas.bat). They name the job folder's absolute path and the
// machine's library folders, so they never go back to the service.
bool IsLinkerLeftover(const std::string& nameInOutputFolder);

}  // namespace relay
