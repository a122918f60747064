// The environment a build is given: the connector's own or an installation's, plus what the platform adds.
#pragma once

#include "base/text.h"

namespace relay {

// NAME=VALUE lines every build environment on this platform gets on top of its own: on Windows
// a program started by name would otherwise be looked up in the project's folder first; on
// POSIX nothing, since programs are started by path and a PATH search skips the current folder.
TStringList PlatformBuildVariables();

// The environment to hand RunProcess: base (null for the inherited one) with the platform's
// variables set over it, each replacing a variable of the same name (letter case ignored).
// Null when base is null and the platform adds nothing, so the build simply inherits.
// The list is kept in storage, which must outlive the run.
const TStringList* BuildEnvironment(const TStringList* base, TStringList& storage);

}  // namespace relay
