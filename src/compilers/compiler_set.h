// The compilers of this machine: Delphi installations, Free Pascal, and the notes of the search.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "compilers/delphi_install.h"

namespace relay {

class TFpcInstall {
public:
  std::string Exe;
  std::string Version;
  std::string Platform;
};

// Filled once by Detect (never raises: problems become notes) and read-only afterwards.
class TCompilerSet {
public:
  void Detect(const std::string& rsVarsOverride, const std::string& delphiOption, const std::string& fpcOption);
  int DelphiCount() const;
  const TDelphiInstall& DelphiAt(int index) const;
  const TDelphiInstall* PickDelphi(const std::string& platform) const;  // null when none
  const TFpcInstall* Fpc() const;                                        // null when none
  std::string InfoJson() const;
  void Describe(TStringList& lines) const;
  const TStringList& Notes() const { return FNotes; }

private:
  void AddDelphi(const std::string& rsVarsPath);
  void DetectFpc(const std::string& fpcOption);

  std::vector<std::unique_ptr<TDelphiInstall>> FDelphi;
  std::unique_ptr<TFpcInstall> FFpc;
  TStringList FNotes;
};

}  // namespace relay
