// What the settings need from the platform: the per-user folders and owner-only file writes.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// The root folders for settings and for job files (Windows: APPDATA and LOCALAPPDATA;
// POSIX: XDG_CONFIG_HOME or ~/.config and XDG_CACHE_HOME or ~/.cache); empty when the
// platform gives none.
std::string UserConfigRoot();
std::string UserCacheRoot();

// The line break of a settings file the connector writes from scratch: the platform's own
// (CR LF on Windows, LF on POSIX). Files with either are read alike.
std::string_view SettingsLineBreak();

// Creates the folder and its missing parents; on POSIX the folders it creates are for the
// owner only (0700). False when the folder does not exist afterwards.
bool CreateSettingsFolder(std::string_view folder);

// Replaces the file with these bytes through a sibling file and a rename, flushed to disk,
// so that a reader sees either the old file or the new one. On POSIX the file is for the
// owner only (0600). False when any step failed; the old file is then unchanged.
bool WriteSettingsFile(std::string_view path, std::string_view bytes);

}  // namespace relay
