// Whether a reference stays inside the project folder.
#pragma once

#include <string>

#include "base/text.h"
#include "os/folder_tree.h"

namespace relay {

bool IsAbsolutePath(const std::string& text);
bool IsInsideProject(const std::string& projectFolder, const std::string& baseFolder, const std::string& reference);
bool CheckInsideProject(const std::string& projectFolder, const std::string& baseFolder, const std::string& reference,
                        const std::string& label, std::string& message);

}  // namespace relay
