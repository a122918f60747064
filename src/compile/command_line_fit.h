// Compiler command lines that would be longer than the platform lets a program be started with.
#pragma once

#include <cstddef>
#include <string>

#include "base/text.h"

namespace relay {

// The longest command line, in UTF-16 code units with its terminating null, that a program
// can be started with. Windows: 32,767, CreateProcess's limit, beyond which the line arrives
// cut. POSIX: 131,072, the longest single argument Linux takes, far inside its total limit,
// so that a line that might not be accepted whole never has to be tried.
size_t CommandLineLimit();

// Whether exe with args, quoted as the process runner quotes them, stays within limit.
bool FitsOnCommandLine(const std::string& exe, const TStringList& args, size_t limit);

// The arguments Free Pascal is started with when its own do not fit: every option goes into
// a response file at responseFile (one option a line, in the ANSI code page, as Free Pascal
// reads its configuration files), and the line holds "@" + responseFile and the project file
// (the last argument, which a response file cannot carry). False, with nothing written, when
// an option cannot be carried by such a file either: one holding a line break, or ending in a
// blank, tab or comma, which Free Pascal strips from each line. Raises the file errors of
// WriteFileBytes.
bool MoveOptionsToResponseFile(TStringList& args, const std::string& responseFile);

// The refusal of a job whose compiler cannot be given all its source folders.
std::string TooManyFoldersReason(size_t folderCount);

}  // namespace relay
