// The Windows sandbox: the job object every build runs in. Included only by Windows files.
#pragma once

#include "os/win_support.h"

namespace relay {

// A confined build also stays off the user's desktop: no other windows' handles, no
// clipboard, no display or system settings, no logging off, no global atoms.
inline constexpr DWORD kBuildUiLimits = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                                        JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                                        JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                                        JOB_OBJECT_UILIMIT_WRITECLIPBOARD | JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS;

// A kill-on-close job (null when the system gives none), with kBuildUiLimits when confined.
ScopedHandle CreateBuildJob(bool confined);

}  // namespace relay
