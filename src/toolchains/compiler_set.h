// The compilers of this machine: Delphi installations, Free Pascal, and the notes of the search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "toolchains/delphi_install.h"

namespace relay {

class TFpcInstall {
public:
  std::string Exe;
  std::string Version;
  std::string Platform;
};

// The file Free Pascal writes its answers into while it is asked for its version and target,
// named per process so that connectors running side by side never read each other's.
std::string FpcQueryFileName();
inline constexpr int64_t kFpcQueryTimeoutMs = 20000;

// One question to a Free Pascal compiler ("-iV", "-iTO", "-iTP"): the first line it prints,
// trimmed; empty when it fails, times out or prints nothing. Its output goes through
// logFile, which is overwritten. Raises the errors of RunProcess.
std::string FpcInfo(const std::string& exe, const std::string& option, const std::string& logFile,
                    int64_t timeoutMs = kFpcQueryTimeoutMs);
// The platform of a Free Pascal target (both already lowercased); empty when none fits.
std::string FpcPlatformFor(const std::string& targetOs, const std::string& targetCpu);
// The Free Pascal compiler in the current folder, else the first one on PATH; empty when
// there is none.
std::string FindFpcOnPath();

// Platform facts (compiler_host_win.cpp, compiler_host_posix.cpp).
// The compiler's file name: "fpc.exe" on Windows, "fpc" on POSIX.
std::string FpcExeName();
// The separator of PATH entries.
char PathListSeparator();
// The system this connector runs on, for the service: "Windows (64-bit)" on Windows.
std::string OsDescription();
// The user's temporary folder with a trailing separator. Raises ERelayError when there is
// no folder that is safe to use.
std::string TempFolder();

// Filled once by Detect (never raises: problems become notes) and read-only afterwards.
class TCompilerSet {
public:
  void Detect(const std::string& rsVarsOverride, const std::string& delphiOption, const std::string& fpcOption);
  int DelphiCount() const;
  const TDelphiInstall& DelphiAt(int index) const;
  const TDelphiInstall* PickDelphi(const std::string& platform) const;  // null when none
  const TFpcInstall* Fpc() const;                                        // null when none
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
