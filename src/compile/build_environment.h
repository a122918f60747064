// The environment a build is given: the connector's own or an installation's, cut down where
// the platform allows, plus what the platform adds.
#pragma once

#include <string>

#include "base/text.h"

namespace relay {

// NAME=VALUE lines every build environment on this platform gets on top of its own: on Windows
// a program started by name would otherwise be looked up in the project's folder first; on
// POSIX nothing, since programs are started by path and a PATH search skips the current folder.
TStringList PlatformBuildVariables();
// Whether builds get only the few variables a compiler needs (POSIX) rather than the whole
// environment (Windows, where MSBuild and the Delphi compilers need the installation's).
bool PlatformMinimalEnvironment();

// Whether a variable is one a minimal build environment keeps: PATH, HOME, USER, LOGNAME,
// LANG, LC_*, TZ.
bool IsKeptBuildVariable(const std::string& line);

// The environment to hand RunProcess: base (null for the inherited one), cut down to the kept
// variables where the platform builds with a minimal environment, with TMPDIR naming tempDir
// there, and with the platform's variables set over it, each replacing a variable of the same
// name (letter case ignored). Null when base is null and nothing changes, so the build simply
// inherits. The list is kept in storage, which must outlive the run.
const TStringList* BuildEnvironment(const TStringList* base, const std::string& tempDir, TStringList& storage);

}  // namespace relay
