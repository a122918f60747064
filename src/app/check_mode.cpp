// Check mode: the compilers found and the effective settings, without contacting the service.
#include "app/program.h"
#include "base/text.h"
#include "compile/build_confinement.h"
#include "net/http.h"
#include "net/url.h"
#include "os/console.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/sandbox.h"

namespace relay {

namespace {

const char* YesNo(bool value) { return value ? "True" : "False"; }

// The programs builds are started with.
TStringList CompilerPrograms(const TCompilerSet& compilers) {
  TStringList programs;
  if (compilers.Fpc() != nullptr) programs.push_back(compilers.Fpc()->Exe);
  for (int i = 0; i < compilers.DelphiCount(); ++i) {
    const TDelphiInstall& delphi = compilers.DelphiAt(i);
    for (const std::string& exe : {delphi.MsBuild, delphi.DccFor("Win32"), delphi.DccFor("Win64")})
      if (!exe.empty()) programs.push_back(exe);
  }
  return programs;
}

// Where TLS certificates are checked and how requests reach the service.
void AddNetworkLines(const TRelayOptions& opts, TStringList& lines) {
  const THttpTransportTraits traits = HttpTransportTraits();
  THttpNetwork network{.CaFile = opts.CaFile, .Proxy = opts.Proxy, .NoProxy = opts.NoProxy};
  std::string caFile = traits.TakesCaFile ? EffectiveCaFile(network) : std::string();
  std::string ca = "the system's store";
  if (!caFile.empty()) ca = caFile + (FileExists(caFile) ? "" : " (not found: every TLS connection will fail)");
  if (!traits.TakesCaFile && !opts.CaFile.empty()) ca += " (ca_file is not used: Windows checks servers against its own store)";
  lines.push_back("  CA file             " + ca);
  std::string proxy = opts.Proxy.empty() ? std::string(traits.ProxyDefault) : ProxyForDisplay(opts.Proxy);
  lines.push_back("  proxy               " + proxy);
  if (!opts.NoProxy.empty()) lines.push_back("  no proxy for        " + opts.NoProxy);
}

}  // namespace

std::string MachineBuildRefusal(const TRelayOptions& opts, const TCompilerSet& compilers) {
  return EveryBuildRefusal(CompilerPrograms(compilers), ExtractFileDir(FullPath(opts.ConfigFile)),
                           FullPath(opts.WorkDir), SplitFolderList(opts.AllowRead), opts.ConfineBuilds);
}

TStringList CheckReportLines(const TRelayOptions& opts, const TCompilerSet& compilers) {
  TStringList description;
  compilers.Describe(description);
  // The description as one indented block: trailing blanks and breaks of the whole text go,
  // and every line of it is indented by two blanks (an empty description leaves one line of
  // two blanks).
  std::string text = TrimRight(JoinStrings(description, "\n"));
  TStringList lines{"Compilers:"};
  for (const std::string& line : SplitString(text, '\n')) lines.push_back("  " + line);
  lines.push_back("Settings: " + opts.ConfigFile);
  std::string addressProblem = ServerAddressProblem(opts.Server);
  lines.push_back("  server              " + (addressProblem.empty() ? opts.Server : addressProblem));
  lines.push_back(opts.Token.empty() ? "  machine token       not set (run \"BrimtallowRelay setup\")"
                                     : "  machine token       saved");
  lines.push_back("  job folder          " + opts.WorkDir);
  lines.push_back(std::string("  allow build events  ") + YesNo(opts.AllowBuildEvents));
  lines.push_back(std::string("  scan sources        ") + YesNo(opts.ScanSources));
  const TConfineSupport support = ProbeConfinement();
  lines.push_back("  confine builds      " + ConfinementText(support, opts.ConfineBuilds));
  lines.push_back(Format("  max build minutes   %lld", static_cast<long long>(opts.MaxBuildMinutes)));
  // The job object of Windows sets neither; saying them there would promise what is not kept.
  if (!support.JobObject && opts.ConfineBuilds) {
    lines.push_back("  build memory limit  " + WholeUnitSizeText(opts.BuildMemoryLimit) + " per process");
    if (RunningAsAdministrator()) lines.push_back("  build user          " + opts.BuildUser);
    if (compilers.Fpc() != nullptr) {
      lines.push_back("  builds may read");
      for (const std::string& folder : ReadableFolders(compilers.Fpc()->Exe, SplitFolderList(opts.AllowRead)))
        lines.push_back("    " + folder);
    }
  }
  AddNetworkLines(opts, lines);
  // Last, as the verdict on everything above.
  const std::string refusal = MachineBuildRefusal(opts, compilers);
  if (!refusal.empty()) lines.push_back("  every build refused " + refusal);
  return lines;
}

void ShowCheck(const TRelayOptions& opts, const TCompilerSet& compilers) {
  for (const std::string& line : CheckReportLines(opts, compilers)) ConsoleWriteLine(line);
}

int CheckMode(const TRelayOptions& opts) {
  TCompilerSet compilers;
  compilers.Detect(opts.RsVars, opts.DelphiOption, opts.FpcOption);
  ShowCheck(opts, compilers);
  // Scripts that check a machine before starting the connector learn the same from the code.
  bool settingsWrong = opts.Token.empty() || !ServerAddressProblem(opts.Server).empty() ||
                       !MachineBuildRefusal(opts, compilers).empty();
  return settingsWrong ? kExitSettings : 0;
}

}  // namespace relay
