// What the linker may be given from a job: object files and archives, never text.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace relay {

// Whether the file's first bytes are those of an object or archive of a format the compilers
// link: ELF, COFF, OMF or "ar" (a thin archive names other files, so it is not one).
bool IsLinkableObject(std::string_view head);

// Whether the linker's own search of the working folder may read the file: objects, static
// and shared libraries by their usual names (letter case ignored).
bool IsLinkerSearchName(const std::string& fileName);

// The file names (lower case, no folder) a linker directive or an external clause may make
// the linker read: the name itself, with the object extension when it has none, and for a
// library name (library true) the names the linker's -l search forms from it.
TStringList LinkerFileNames(const std::string& name, bool library);

// Whether an external clause's library name is refused: a path, or a name the linker would
// take as a file (":name").
bool IsRefusedExternalName(std::string_view name);

}  // namespace relay
