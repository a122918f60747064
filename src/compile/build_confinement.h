// What a build may touch when it is confined, and how the connector reports it.
#pragma once

#include <string>

#include "base/text.h"
#include "os/sandbox.h"

namespace relay {

// What a build of compilerExe in jobDir may touch: the system's folders, the compiler's
// installation (its folder, or the parent of a folder named "bin"), the user's compiler
// settings file, the allowRead folders to read; the job folder to read and write; the few
// devices programs expect.
TConfinement BuildConfinement(const std::string& jobDir, const std::string& compilerExe,
                              const TStringList& allowRead);

// The refusal for a settings folder that a build could read through confinement's folders
// (the token key lies beside the settings file), or empty when none can reach it.
std::string SettingsFolderRefusal(const TConfinement& confinement, const std::string& settingsFolder);

// What is in effect, for the check's line: "Landlock 7: files, network, signals; namespaces",
// "job object: no desktop access", "no (...)".
std::string ConfinementText(const TConfineSupport& support, bool enabled);
// Whether builds are confined less than fully (off included): the run says so at its start.
bool ConfinementIncomplete(const TConfineSupport& support, bool enabled);

// Folder lists as the settings write them: separated by ";", blanks around each trimmed.
TStringList SplitFolderList(const std::string& text);

// Platform parts: the system folders builds read, the devices they use, the user's own
// compiler settings files (those that exist or not; missing ones grant nothing).
TStringList PlatformSystemReadFolders();
TStringList PlatformDeviceFiles();
TStringList PlatformUserCompilerFiles();

}  // namespace relay
