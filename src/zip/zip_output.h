// Where extraction writes: the platform's form of a path below the target folder.
#pragma once

#include <string>

namespace relay::zip {

// The target folder in the form files below it are opened by. Windows: the full path with
// the "\\?\" prefix, so a name such as CON, NUL or COM1 is an ordinary file there instead of
// a device, and long paths work. POSIX: the folder as given.
std::string OutputRoot(const std::string& folder);

// The entry's name below root: "/" and "\" both separate, and empty and "." segments, which
// name nothing, are dropped (the "\\?\" form takes every segment literally).
std::string OutputPath(const std::string& root, const std::string& entryName);

// The path as messages show it, without the "\\?\" prefix.
std::string ShownPath(const std::string& path);

// Makes one folder whose parent exists; true when it exists as a folder afterwards.
bool MakeOutputFolder(const std::string& path);

}  // namespace relay::zip
