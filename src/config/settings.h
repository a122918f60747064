// The per-user settings file relay.ini, the default folders, and the protected machine token.
#pragma once

#include <string>

#include "config/options.h"

namespace relay {

std::string DefaultConfigFile();
std::string DefaultWorkDir(const std::string& configFile);

// Fills defaults, the settings file (when it exists) and the token from the environment.
// Raises the conversion error of a damaged token_protected value.
void LoadOptions(TRelayOptions& opts);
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

}  // namespace relay
