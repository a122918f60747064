// What a build may touch when it is confined, the environment it is given, and how the
// connector reports them.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"
#include "os/sandbox.h"

namespace relay {

inline constexpr int64_t kMaxBuildFileBytes = int64_t{4} << 30;
// Processes a build may start beyond those its account runs already, and the descriptors each
// may hold.
inline constexpr int kBuildExtraProcesses = 256;
inline constexpr int kBuildOpenFiles = 4096;

// What a build of compilerExe may touch: the system's folders, the compiler's installation
// (its folder, or the parent of a folder named "bin" unless that parent is the user's home
// folder or one that holds many programs' files, such as ~/.local: then the bin folder
// alone), the user's compiler settings file, the
// allowRead folders to read; its buildArea (and nothing else of the job folder) to read and
// write, with tempFolder as its /tmp; the few devices programs expect. Where the platform
// holds builds to them (PlatformHoldsBuildsToFolders), no file it writes may grow past
// kMaxBuildFileBytes and no process map more than memoryBytes; it runs as buildUser where the
// connector is root.
TConfinement BuildConfinement(const std::string& buildArea, const std::string& tempFolder,
                              const std::string& compilerExe, const TStringList& allowRead, int64_t memoryBytes,
                              const std::string& buildUser);

// What would refuse every build on this machine, with what to do about it; empty when nothing
// does: a compiler whose readable folders hold the settings folder, a jobs folder that the
// compilers' code page cannot pass on, an allow_read entry that is missing or not a folder.
// confine: whether builds are confined (the folder rules apply only then).
std::string EveryBuildRefusal(const TStringList& compilerExes, const std::string& settingsFolder,
                              const std::string& jobsFolder, const TStringList& allowRead, bool confine);
// The folders a confined build of compilerExe may read, for the check.
TStringList ReadableFolders(const std::string& compilerExe, const TStringList& allowRead);

// The refusal for a settings folder that a build could read through confinement's folders
// (the token key lies beside the settings file), or empty when none can reach it.
std::string SettingsFolderRefusal(const TConfinement& confinement, const std::string& settingsFolder);

// What is in effect, for the check's line: "namespaces, private root, system-call filter,
// limits; Landlock 7: files, network, signals", "job object: no desktop access", "no (...)",
// or, where a part is missing, "refused: <the missing part> (fix: <what to do>)".
std::string ConfinementText(const TConfineSupport& support, bool enabled);
// Whether builds are confined less than fully (off included): the run says so at its start.
bool ConfinementIncomplete(const TConfineSupport& support, bool enabled);

// A limit's size for people, in its largest whole unit: "4 GiB", "1536 MiB", "1000 bytes"
// (ByteSizeText rounds sizes that were measured).
std::string WholeUnitSizeText(int64_t bytes);

// Folder lists as the settings write them: separated by ";", blanks around each trimmed.
TStringList SplitFolderList(const std::string& text);

// Platform parts: the system folders builds read, the devices they use, the user's own
// compiler settings files (those that exist or not; missing ones grant nothing).
TStringList PlatformSystemReadFolders();
TStringList PlatformDeviceFiles();
TStringList PlatformUserCompilerFiles();
// Whether builds are held to the folders and limits of TConfinement (POSIX), or only to a job
// object (Windows).
bool PlatformHoldsBuildsToFolders();
// Folders whose bin folder is no compiler's installation (POSIX: the home folder and its
// .local), so that only the bin folder is granted.
TStringList PlatformSharedHomeFolders();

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
