// The per-user settings file relay.ini, the default folders, the protected machine token, and
// what the settings need from the platform: the per-user folders and owner-only file writes.
#pragma once

#include <string>
#include <string_view>

#include "config/options.h"

namespace relay {

std::string DefaultConfigFile();
std::string DefaultWorkDir(const std::string& configFile);

// Fills defaults, the settings file (when it exists) and the token from the environment.
// Raises the conversion error of a damaged token_protected value.
void LoadOptions(TRelayOptions& opts);
// Reads only log_file and log_format of opts.ConfigFile (when it exists), for a log that is
// opened before anything else can fail; never raises.
void LoadLogSettings(TRelayOptions& opts);
// Writes server, token_protected, allow_build_events, scan_sources and confine_builds; keeps
// everything else in the file. Raises "Unable to create directory", "Unable to write to %s", or the
// protection failure.
void SaveOptions(const TRelayOptions& opts);

// Protection for the current user; the stored form is lowercase hex of the protected bytes.
// ProtectToken raises "Could not encrypt the token for this Windows user"; UnprotectToken
// gives an empty text on any failure. configFile locates per-user key material where the
// platform needs it (beside relay.ini on POSIX).
std::string ProtectToken(const std::string& token, const std::string& configFile);
std::string UnprotectToken(const std::string& hex, const std::string& configFile);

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
