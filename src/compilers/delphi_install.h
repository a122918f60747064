// One Delphi installation, the fixed tables, and the environment-list and rsvars.bat rules.
#pragma once

#include <string>

#include "base/text.h"

namespace relay {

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

std::string EnvListValue(const TStringList& list, const std::string& name);
void SetEnvListValue(TStringList& list, const std::string& name, const std::string& value);
std::string ExpandEnvRefs(const TStringList& list, const std::string& text);
void LoadRsVars(const std::string& path, TStringList& env);
double BdsVersionNumber(const std::string& text);

}  // namespace relay
