// Path helpers; the separator, case rule and full-path forming are the platform's.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Platform rules (paths_win.cpp, paths_posix.cpp).
char PathDelim();                 // '\\' on Windows, '/' on POSIX
bool IsPathDelim(char c);         // Windows also takes '/'
bool PathNamesIgnoreCase();       // Windows folds A-Z; POSIX compares exactly
// Full path as the platform forms it: Windows GetFullPathNameW; POSIX lexically against the
// current folder ("." dropped, ".." pops, separator runs collapse), never touching the disk.
std::string FullPath(std::string_view path);
// The full path in the form that reaches every name the file system can hold: on Windows
// the "\\?\" form, without which names like CON or NUL open devices and paths stop at 260
// characters; on POSIX the path unchanged.
std::string LongPathForm(std::string_view path);

// The folder a file path names, as the platform reads it; empty for a bare name. POSIX: the
// part before the last "/" ("/" for a file at the root). Windows: also a drive alone
// ("C:relay.ini" gives "C:", that drive's current folder), and a root keeps its separator
// ("C:\relay.ini" gives "C:\", "\\?\C:\x" gives "\\?\C:\").
std::string FolderOfFile(std::string_view path);

// Shared helpers.
std::string IncludeTrailingDelim(std::string_view path);
std::string ExcludeTrailingDelim(std::string_view path);
std::string JoinPath(std::string_view folder, std::string_view name);
std::string ExtractFileName(std::string_view path);  // after the last separator
std::string ExtractFileDir(std::string_view path);   // before the last separator
std::string ExtractFilePath(std::string_view path);  // through the last separator
std::string ExtractFileExt(std::string_view path);   // from the last "." of the name, or empty
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Every "/" and "\\" turned into the platform's separator.
std::string ToNativeSeparators(std::string_view path);
// Equal, or prefix, by the platform's case rule.
bool SamePath(std::string_view a, std::string_view b);
bool PathStartsWith(std::string_view path, std::string_view prefix);

}  // namespace relay
