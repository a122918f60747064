// The compiler set: Delphi discovery, the Free Pascal compiler, and the description of both.
#include "toolchains/compiler_set.h"

#include <algorithm>
#include <exception>

#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/text_file.h"

namespace relay {

namespace {

// Finds the installed Delphi and Free Pascal compilers and keeps them for lookup and description.
// Detect starts afresh, passes each rsvars.bat path to AddDelphi and then lets DetectFpc query the
// one Free Pascal executable. AddDelphi keeps the list sorted from highest version to lowest,
// which PickDelphi relies on. Exceptions while examining a single compiler become notes, so one
// broken installation does not hide the others; Describe prints the notes last.
struct TFpcTarget {
  const char* Os;
  const char* Cpu;
  const char* Platform;
};

constexpr TFpcTarget kFpcTargets[] = {
    {"win64", "x86_64", "Win64"},     {"win32", "i386", "Win32"},     {"linux", "x86_64", "Linux64"},
    {"darwin", "aarch64", "OSXARM64"}, {"darwin", "x86_64", "OSX64"},
};

}  // namespace

// Both names must match a row exactly, in lower case. A pair without a row, such as linux and arm,
// gives an empty string, which DetectFpc treats as unusable.
std::string FpcPlatformFor(const std::string& targetOs, const std::string& targetCpu) {
  for (const TFpcTarget& t : kFpcTargets)
    if (targetOs == t.Os && targetCpu == t.Cpu) return t.Platform;
  return std::string();
}

// Runs the compiler with one query option, its output going to logFile, and returns the first line
// trimmed. A non-zero exit code, a timeout or no output all give an empty string.
std::string FpcInfo(const std::string& exe, const std::string& option, const std::string& logFile, int64_t timeoutMs) {
  TRunResult r = RunProcess(exe, {option}, CurrentDir(), nullptr, logFile, timeoutMs);
  if (r.ExitCode != 0 || r.TimedOut) return std::string();
  TStringList lines = ReadTextLines(logFile);
  return lines.empty() ? std::string() : Trim(lines.front());
}

std::string FindFpcOnPath() {
  const std::string name = FpcExeName();
  // The bare name is looked up in the current directory first, so a compiler there wins over those
  // on PATH.
  if (FileExists(name)) return name;
  for (const std::string& folder : SplitString(GetEnv("PATH"), PathListSeparator())) {
    if (folder.empty()) continue;
    std::string candidate = JoinPath(folder, name);
    if (FileExists(candidate)) return candidate;
  }
  return std::string();
}

void TCompilerSet::Detect(const std::string& rsVarsOverride, const std::string& delphiOption,
                          const std::string& fpcOption) {
  // Destroys the earlier results, so references and pointers got from DelphiAt, PickDelphi or Fpc
  // do not survive another call.
  FDelphi.clear();
  FFpc.reset();
  FNotes.clear();
  if (!SameText(delphiOption, "off")) {
    if (!rsVarsOverride.empty()) {
      if (FileExists(rsVarsOverride)) {
        AddDelphi(FullPath(rsVarsOverride));
      } else {
        // A missing override leaves only this note; the search for other candidates is not tried
        // instead.
        FNotes.push_back("rsvars.bat not found: " + rsVarsOverride);
      }
    } else {
      for (const std::string& candidate : DelphiCandidates()) AddDelphi(candidate);
    }
    // The option is compared with the BDS version exactly, so "23.0" keeps only installations in a
    // folder of that name. Notes already made about the others stay.
    if (!delphiOption.empty())
      std::erase_if(FDelphi, [&](const std::unique_ptr<TDelphiInstall>& d) { return d->BdsVersion != delphiOption; });
  }
  DetectFpc(fpcOption);
}

void TCompilerSet::AddDelphi(const std::string& rsVarsPath) {
  // The same path may come up more than once; paths differing only in case count as one, and the
  // first stays.
  for (const auto& existing : FDelphi)
    if (SameText(existing->RsVars, rsVarsPath)) return;
  try {
    auto d = std::make_unique<TDelphiInstall>();
    d->RsVars = rsVarsPath;
    d->RootDir = IncludeTrailingDelim(ExtractFileDir(ExtractFileDir(rsVarsPath)));
    d->BdsVersion = ExtractFileName(ExcludeTrailingDelim(d->RootDir));
    // These defaults serve a version that has no row in the product table.
    d->Version = d->BdsVersion;
    d->Product = "RAD Studio " + d->BdsVersion;
    for (const TBdsProduct& row : BdsProducts()) {
      if (d->BdsVersion != row.BdsVersion) continue;
      d->Version = row.Version;
      d->Product = row.Product;
    }
    // The process's own environment comes first, and rsvars.bat is then applied to it.
    ReadEnvironment(d->Env);
    LoadRsVars(rsVarsPath, d->Env);
    // A BDS variable replaces the root taken from the path, but BdsVersion still comes from the
    // folder name. The compiler check below uses the final root.
    std::string bds = d->EnvValue("BDS");
    if (!bds.empty()) d->RootDir = IncludeTrailingDelim(bds);
    std::string frameworkDir = d->EnvValue("FrameworkDir");
    if (!frameworkDir.empty() && FileExists(IncludeTrailingDelim(frameworkDir) + "MSBuild.exe"))
      d->MsBuild = IncludeTrailingDelim(frameworkDir) + "MSBuild.exe";
    for (const TPlatformCompiler& row : PlatformCompilers())
      if (FileExists(d->RootDir + "bin" + PathDelim() + row.Executable)) d->Platforms.push_back(row.Platform);
    if (d->Platforms.empty()) {
      FNotes.push_back(Format("Skipped %s: no Delphi compilers in its bin folder.", d->RootDir.c_str()));
      return;
    }
    if (d->MsBuild.empty())
      FNotes.push_back(Format("%s: MSBuild.exe not found through rsvars.bat; only .dpr projects for Win32/Win64 can be built.",
                              d->Product.c_str()));
    // Highest version first; an equal version goes after those found before it.
    double number = BdsVersionNumber(d->BdsVersion);
    // With 23.0 and 21.0 listed, 22.0 goes before 21.0, and a second 23.0 lands there too, behind
    // the first. If no lower version is listed, the new one goes to the end.
    auto at = std::find_if(FDelphi.begin(), FDelphi.end(),
                           [&](const auto& other) { return BdsVersionNumber(other->BdsVersion) < number; });
    FDelphi.insert(at, std::move(d));
  } catch (const std::exception& e) {
    FNotes.push_back(Format("Skipped %s: %s", rsVarsPath.c_str(), e.what()));
  }
}

// The process id keeps connectors running at the same time from sharing one query file.
std::string FpcQueryFileName() { return Format("brimtallow-relay-fpc-%d.txt", CurrentProcessId()); }

void TCompilerSet::DetectFpc(const std::string& fpcOption) {
  if (SameText(fpcOption, "off")) return;
  std::string path = fpcOption.empty() ? FindFpcOnPath() : fpcOption;
  if (path.empty() || !FileExists(path)) {
    // Only a path that was asked for is reported; finding nothing on PATH is silent.
    if (!fpcOption.empty()) FNotes.push_back("Free Pascal not found at " + fpcOption);
    return;
  }
  path = FullPath(path);
  // Declared outside the try block so that the file can be deleted after an exception as well; it
  // stays empty if TempFolder raised the error.
  std::string tempFile;
  try {
    tempFile = TempFolder() + FpcQueryFileName();
    auto fpc = std::make_unique<TFpcInstall>();
    fpc->Exe = path;
    fpc->Version = FpcInfo(path, "-iV", tempFile);
    // Lowered because the target table is in lower case and compared exactly.
    std::string targetOs = AsciiLower(FpcInfo(path, "-iTO", tempFile));
    std::string targetCpu = AsciiLower(FpcInfo(path, "-iTP", tempFile));
    fpc->Platform = FpcPlatformFor(targetOs, targetCpu);
    if (fpc->Version.empty() || fpc->Platform.empty()) {
      FNotes.push_back(Format("Free Pascal at %s: could not read its version or target (%s/%s).", path.c_str(),
                              targetOs.c_str(), targetCpu.c_str()));
    } else {
      FFpc = std::move(fpc);
    }
  } catch (const std::exception& e) {
    FNotes.push_back(std::string("Free Pascal: ") + e.what());
  }
  if (!tempFile.empty() && FileExists(tempFile)) DeleteFileAt(tempFile);
}

int TCompilerSet::DelphiCount() const { return static_cast<int>(FDelphi.size()); }

// An index out of range, negative ones included, raises std::out_of_range.
const TDelphiInstall& TCompilerSet::DelphiAt(int index) const { return *FDelphi.at(static_cast<size_t>(index)); }

// The first match is the highest version that supports the platform; null when none does.
const TDelphiInstall* TCompilerSet::PickDelphi(const std::string& platform) const {
  for (const auto& d : FDelphi)
    if (d->Supports(platform)) return d.get();
  return nullptr;
}

const TFpcInstall* TCompilerSet::Fpc() const { return FFpc.get(); }

// Appends to lines without clearing them.
void TCompilerSet::Describe(TStringList& lines) const {
  for (const auto& d : FDelphi) {
    lines.push_back(Format("Delphi %s (%s, BDS %s): %s", d->Version.c_str(), d->Product.c_str(), d->BdsVersion.c_str(),
                           JoinStrings(d->Platforms, ", ").c_str()));
    lines.push_back("  " + d->RootDir);
  }
  if (FFpc)
    lines.push_back(Format("Free Pascal %s: %s (Delphi mode)  %s", FFpc->Version.c_str(), FFpc->Platform.c_str(),
                           FFpc->Exe.c_str()));
  if (FDelphi.empty() && !FFpc) lines.push_back("No compiler found.");
  for (const std::string& note : FNotes) lines.push_back("Note: " + note);
}

}  // namespace relay
