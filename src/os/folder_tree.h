// Whole folder trees: listing every file below a folder, and removing a tree.
#pragma once

#include <string>

#include "base/text.h"

namespace relay {

// Every file below folder, depth first in file-system order; links are reported in link
// (the last one found), never followed or listed. Raises nothing.
void CollectFiles(const std::string& folder, TStringList& files, std::string& link);
// CollectFiles without the link report, sorted by path ignoring letter case.
void ListFiles(const std::string& folder, TStringList& files);
// ListFiles' order: by path, ignoring letter case (for a stable sort).
bool PathLessIgnoringCase(const std::string& a, const std::string& b);
// Removes a folder tree; links are removed themselves, never followed. Reports nothing.
void DeleteFolder(const std::string& folder);

}  // namespace relay
