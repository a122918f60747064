// Whether a reference stays inside the project folder, and the project's file listing.
#pragma once

#include <string>

#include "base/text.h"

namespace relay {

bool IsAbsolutePath(const std::string& text);
bool IsInsideProject(const std::string& projectFolder, const std::string& baseFolder, const std::string& reference);
bool CheckInsideProject(const std::string& projectFolder, const std::string& baseFolder, const std::string& reference,
                        const std::string& label, std::string& message);
// Every file below folder, depth first in file-system order; links are reported in link
// (the last one found), never followed or listed. Raises nothing.
void CollectFiles(const std::string& folder, TStringList& files, std::string& link);
// CollectFiles without the link report, sorted by path ignoring letter case.
void ListFiles(const std::string& folder, TStringList& files);

}  // namespace relay
