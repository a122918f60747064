// One Delphi installation, the fixed tables, and the environment-list and rsvars.bat rules.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"

namespace relay {

// The command-line compiler of each target platform, in the installation's bin folder.
struct TPlatformCompiler {
  const char* Platform;
  const char* Executable;
};
const std::vector<TPlatformCompiler>& PlatformCompilers();

// Product version and name of each BDS version.
struct TBdsProduct {
  const char* BdsVersion;
  const char* Version;
  const char* Product;
};
const std::vector<TBdsProduct>& BdsProducts();

class TDelphiInstall {
public:
  std::string BdsVersion;
  std::string Version;
  std::string Product;
  std::string RootDir;  // with a trailing separator
  std::string RsVars;
  std::string MsBuild;  // empty when none was found
  TStringList Platforms;
  TStringList Env;

  bool Supports(const std::string& platform) const;     // ignoring case
  std::string DccFor(const std::string& platform) const;  // exact platform name; empty when none
  std::string EnvValue(const std::string& name) const;
};

// Environment lists hold NAME=VALUE entries; names compare ignoring A-Z case, and an entry
// that starts with "=" never matches a name.
// The value of the last entry with that name; empty when there is none.
std::string EnvListValue(const TStringList& list, const std::string& name);
// Replaces the first entry with that name (an empty value deletes it) or appends one.
void SetEnvListValue(TStringList& list, const std::string& name, const std::string& value);
// Replaces each %NAME% by its value in list (nothing when unset); a lone "%" stays.
std::string ExpandEnvRefs(const TStringList& list, const std::string& text);
// Applies the "SET NAME=VALUE" lines of a batch file to env, one after the other; every
// other line is ignored. Raises ERelayError when the file cannot be read.
void LoadRsVars(const std::string& path, TStringList& env);
// The text as a decimal number ("." whatever the locale); 0 when it is not entirely one.
double BdsVersionNumber(const std::string& text);

// Folders that may hold a Delphi installation, appended in search order.
// The registry's "Software\Embarcadero\BDS\*" RootDir values, current user first, then the
// machine, in the 32-bit view (POSIX has no registry and finds nothing).
void AddRegistryRoots(TStringList& roots);
// As AddRegistryRoots, under another key of the same two roots (tests use their own key).
void AddRegistryRootsUnder(const std::string& subKey, TStringList& roots);
// The folders in "Embarcadero\Studio" of the ProgramFiles(x86) and ProgramFiles folders.
void AddProgramFilesRoots(TStringList& roots);
// The rsvars.bat files of the registry and Program Files roots that exist, made absolute,
// in search order; duplicates stay.
TStringList DelphiCandidates();

}  // namespace relay
