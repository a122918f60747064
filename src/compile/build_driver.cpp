// Building one extracted job: the safety gate, the choice of compiler and its exact command line.
#include "compile/build_driver.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "compile/build_confinement.h"
#include "compile/command_line_fit.h"
#include "compile/diagnostics.h"
#include "guard/path_rules.h"
#include "guard/project_scan.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/free_memory.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/sandbox.h"
#include "os/text_file.h"

namespace relay {

namespace {

enum class TRoute { None, MsBuild, DelphiCompiler, FreePascal };

// The project file the job named, and its partners beside it (empty when they don't exist).
struct TProjectFiles {
  std::string DprojPath;
  std::string DprPath;
};

void CreateFolder(const std::string& folder) {
  if (!ForceDirectories(folder)) throw ERelayError(Format("Cannot create the folder %s.", folder.c_str()));
}

TProjectFiles FindProjectFiles(const std::string& projectPath) {
  TProjectFiles files;
  if (AsciiLower(ExtractFileExt(projectPath)) == ".dproj") {
    files.DprojPath = projectPath;
    files.DprPath = ChangeFileExt(projectPath, ".dpr");
    if (!FileExists(files.DprPath)) files.DprPath = ChangeFileExt(projectPath, ".dpk");
  } else {
    files.DprPath = projectPath;
    files.DprojPath = ChangeFileExt(projectPath, ".dproj");
  }
  if (!FileExists(files.DprojPath)) files.DprojPath.clear();
  if (!FileExists(files.DprPath)) files.DprPath.clear();
  return files;
}

TRoute PickRoute(const TCompilerSet& compilers, const TDelphiInstall* delphi, const TProjectFiles& files,
                 const std::string& platform) {
  if (delphi != nullptr && !files.DprojPath.empty() && !delphi->MsBuild.empty()) return TRoute::MsBuild;
  if (delphi != nullptr && !files.DprPath.empty() && (platform == "Win32" || platform == "Win64"))
    return TRoute::DelphiCompiler;
  const TFpcInstall* fpc = compilers.Fpc();
  if (fpc != nullptr && fpc->Platform == platform && !files.DprPath.empty()) return TRoute::FreePascal;
  return TRoute::None;
}

// What the compiler set reports, on one line: the reason a job could not be built.
std::string InstalledText(const TCompilerSet& compilers) {
  TStringList lines;
  compilers.Describe(lines);
  return ReplaceAll(Trim(JoinStrings(lines, "\r\n")), "\r\n", "; ");
}

TStringList MsBuildArgs(const TBuildRequest& request, const TJobFolder& dirs, const std::string& dprojPath) {
  TStringList args = {dprojPath,
                      "/t:Build",
                      "/p:Config=" + request.Config,
                      "/p:Platform=" + request.Platform,
                      "/p:DCC_ExeOutput=" + dirs.Out,
                      "/p:DCC_BplOutput=" + dirs.Out,
                      "/p:DCC_DcpOutput=" + dirs.Out,
                      "/p:DCC_DcuOutput=" + dirs.Dcu,
                      "/p:DCC_HppOutput=" + dirs.Dcu,
                      "/p:DCC_ObjOutput=" + dirs.Dcu,
                      "/p:DCC_BpiOutput=" + dirs.Dcu};
  // Blanking the events on the command line as well as refusing them in the scan: a project
  // file is only read as text, so this is the backstop should the scan miss a form.
  if (!request.AllowBuildEvents) {
    args.insert(args.end(), {"/p:PreBuildEvent=", "/p:PreLinkEvent=", "/p:PostBuildEvent="});
  }
  args.insert(args.end(), {"/nologo", "/noautoresponse", "/nodeReuse:false", "/v:minimal", "/clp:NoSummary"});
  return args;
}

TStringList DelphiCompilerArgs(const TBuildRequest& request, const TJobFolder& dirs, const TDelphiInstall& delphi,
                               const TStringList& folders, const std::string& dprPath) {
  const std::string delim(1, PathDelim());
  // The release library whatever the configuration: the debug one ships with fewer units.
  std::string libDir = delphi.RootDir + "lib" + delim + AsciiLower(request.Platform) + delim + "release";
  std::string dirsText = JoinWithSemicolons(folders);
  TStringList args = {"-B",
                      "-Q",
                      "-E" + dirs.Out,
                      "-N0" + dirs.Dcu,
                      "-NSSystem;Xml;Data;Datasnap;Web;Soap;Winapi;Vcl;Vcl.Imaging;Vcl.Touch;Vcl.Samples;System.Win;FMX",
                      "-U" + libDir + ";" + dirsText,
                      "-R" + libDir + ";" + dirsText,
                      "-I" + dirsText};
  if (request.Config == "Release")
    args.insert(args.end(), {"-$D-", "-$L-", "-$O+"});
  else
    args.insert(args.end(), {"-$D+", "-$L+", "-$O-"});
  args.push_back(dprPath);
  return args;
}

TStringList FreePascalArgs(const TBuildRequest& request, const TJobFolder& dirs, const TStringList& folders,
                           const std::string& dprPath) {
  TStringList args = {"-Mdelphi", "-B", "-FE" + dirs.Out, "-FU" + dirs.Dcu};
  for (const std::string& folder : folders) {
    args.push_back("-Fu" + folder);
    args.push_back("-Fi" + folder);
  }
  args.push_back("-vew");
  if (request.Config == "Release")
    args.insert(args.end(), {"-O2", "-Xs"});
  else
    args.insert(args.end(), {"-g", "-gl"});
  args.push_back(dprPath);
  return args;
}

// Delphi's command-line compilers read <project>.cfg beside the project as switches of their
// own, so a job carrying one could send the compiler anywhere.
std::string ProjectConfigFileBeside(const std::string& projectPath) {
  const std::string wanted = AsciiLower(ChangeFileExt(ExtractFileName(projectPath), ".cfg"));
  for (const TDirEntry& entry : ListDirectory(ExtractFileDir(projectPath))) {
    if (!entry.IsDir && AsciiLower(entry.Name) == wanted) return entry.Name;
  }
  return "";
}

// MSBuild splits /p: values at ";" and ",", so these fields keep to a set that cannot
// smuggle further properties or switches onto its command line.
bool IsPlainRequestField(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '-' || c == '.';
  });
}

std::string RequestFieldRefusal(const TBuildRequest& request) {
  if (!IsPlainRequestField(request.Config))
    return Format("The build configuration \"%s\" has characters that are not allowed.", request.Config.c_str());
  if (!IsPlainRequestField(request.Platform))
    return Format("The platform \"%s\" has characters that are not allowed.", request.Platform.c_str());
  return "";
}

// On Windows the compilers read their command line in the ANSI code page, where a character
// the page lacks may turn into a look-alike such as '"' and so split or add arguments.
std::string ArgumentRefusal(const TStringList& args) {
  for (const std::string& arg : args)
    if (!ConvertsToAnsiExactly(arg))
      return Format("The compiler argument \"%s\" has characters that this machine's code page cannot pass on "
                    "unchanged.",
                    arg.c_str());
  return "";
}

// Every source folder goes on the command line (twice for Free Pascal, three times for the
// Delphi compilers), and a line over the platform's limit would reach the compiler cut.
// Free Pascal then reads its options from a response file beside src; the Delphi compilers
// document no such file outside the project's own folder, where jobs may not place
// configuration files, so the job is refused before anything runs.
bool FitCommandLine(TRoute route, const std::string& exe, TStringList& args, const TJobFolder& dirs,
                    size_t folderCount, TBuildSummary& summary, TStringList& lines) {
  if (FitsOnCommandLine(exe, args, CommandLineLimit())) return true;
  if (route == TRoute::FreePascal && MoveOptionsToResponseFile(args, JoinPath(dirs.BuildArea, "fpc-options.rsp")) &&
      FitsOnCommandLine(exe, args, CommandLineLimit()))
    return true;
  RecordBuildError(summary, lines, TooManyFoldersReason(folderCount), dirs.BuildLog);
  return false;
}

bool IsSourceFolderExtension(const std::string& ext) {
  static const std::array<const char*, 5> kExtensions = {".pas", ".inc", ".pp", ".dpr", ".res"};
  std::string lower = AsciiLower(ext);
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&](const char* e) { return lower == e; });
}

// What one compiler run needs: the program, its arguments, where it runs and its environment.
struct TCompilerRun {
  std::string Exe;
  std::string WorkDir;
  const TStringList* Env = nullptr;
  TStringList Args;
  TRoute Route = TRoute::None;
  size_t FolderCount = 0;  // source folders on the command line
};

// Chooses the route and fills the run and the summary's compiler; false when no route applies.
bool PlanCompilerRun(TBuildSummary& summary, const TCompilerSet& compilers, const TBuildRequest& request,
                     const TJobFolder& dirs, const TProjectFiles& files, const TStringList& folders,
                     TCompilerRun& run) {
  const TDelphiInstall* delphi = compilers.PickDelphi(request.Platform);
  run.Route = PickRoute(compilers, delphi, files, request.Platform);
  run.FolderCount = folders.size();
  switch (run.Route) {
    case TRoute::MsBuild:
      summary.Compiler = "delphi";
      summary.CompilerVersion = delphi->Version;
      run.Exe = delphi->MsBuild;
      run.WorkDir = ExtractFilePath(files.DprojPath);
      run.Env = &delphi->Env;
      run.Args = MsBuildArgs(request, dirs, files.DprojPath);
      return true;
    case TRoute::DelphiCompiler:
      summary.Compiler = "delphi";
      summary.CompilerVersion = delphi->Version;
      run.Exe = delphi->DccFor(request.Platform);
      run.WorkDir = ExtractFilePath(files.DprPath);
      run.Env = &delphi->Env;
      run.Args = DelphiCompilerArgs(request, dirs, *delphi, folders, files.DprPath);
      return true;
    case TRoute::FreePascal:
      summary.Compiler = "fpc";
      summary.CompilerVersion = compilers.Fpc()->Version;
      run.Exe = compilers.Fpc()->Exe;
      run.WorkDir = ExtractFilePath(files.DprPath);
      run.Args = FreePascalArgs(request, dirs, folders, files.DprPath);
      return true;
    case TRoute::None:
      break;
  }
  return false;
}

// The confinement of a build, or false with the refusal recorded: the token key beside the
// settings file must never be within a build's reach, and nothing is built half-confined.
bool PlanConfinement(TBuildSummary& summary, const TCompilerRun& run, const TJobFolder& dirs,
                     const TBuildRequest& request, TConfinement& confinement, TStringList& lines) {
  confinement = BuildConfinement(dirs.BuildArea, dirs.Tmp, run.Exe, request.AllowRead, request.MemoryLimitBytes,
                                 request.BuildUser);
  std::string refusal = SettingsFolderRefusal(confinement, request.SettingsFolder);
  const std::string missing = ProbeConfinement().Missing;
  if (refusal.empty() && !missing.empty()) refusal = CannotConfineError(missing).what();
  if (!refusal.empty()) {
    RecordBuildError(summary, lines, refusal, dirs.BuildLog);
    return false;
  }
  summary.Limits.MemoryBytes = confinement.MaxMemoryBytes;
  summary.Limits.Processes = confinement.ExtraProcesses;
  summary.Limits.FileBytes = confinement.MaxFileBytes;
  return true;
}

// Runs the compiler, confined when the request says so, and records its outcome.
void RunBuild(TBuildSummary& summary, const TCompilerRun& run, const TJobFolder& dirs, const TBuildRequest& request,
              TStringList& lines) {
  TConfinement confinement;
  if (request.Confine && !PlanConfinement(summary, run, dirs, request, confinement, lines)) return;
  summary.Limits.Minutes = request.MachineMinutes;
  CreateFolder(dirs.Tmp);
  TStringList envStorage;
  TRunResult result = RunProcess(run.Exe, run.Args, run.WorkDir, BuildEnvironment(run.Env, dirs.Tmp, envStorage),
                                 dirs.BuildLog, request.TimeoutMs, request.Confine ? &confinement : nullptr);
  summary.ExitCode = result.ExitCode;
  summary.TimedOut = result.TimedOut;
  summary.Stopped = result.Stopped;
  summary.DurationMs = result.DurationMs;
  // The build cannot reach its log where the system confines it; where it does not, whatever
  // the build put there in its place is never read or written through.
  ReclaimFile(dirs.BuildLog);
  FinishBuildLog(summary, lines, dirs.Root, dirs.BuildLog);
}

}  // namespace

TStringList SourceFolders(const TStringList& listing) {
  // In ListFiles' order, so that of folders differing only in letter case the same spelling is
  // met first.
  std::vector<const std::string*> files;
  files.reserve(listing.size());
  for (const std::string& file : listing) files.push_back(&file);
  std::stable_sort(files.begin(), files.end(), [](const auto* a, const auto* b) { return PathLessIgnoringCase(*a, *b); });
  // Folders that differ only in letter case are one folder where the file system says so
  // (Windows) and two folders where it doesn't (POSIX); the first spelling met is kept. The
  // set keeps the cost to one look-up per file however many folders a project has.
  const bool foldCase = PathNamesIgnoreCase();
  std::unordered_set<std::string> seen;
  std::vector<std::pair<std::string, std::string>> folders;  // sort key, folder
  for (const std::string* file : files) {
    if (!IsSourceFolderExtension(ExtractFileExt(*file))) continue;
    std::string folder = ExtractFileDir(*file);
    std::string lower = AsciiLower(folder);
    if (seen.insert(foldCase ? lower : folder).second) folders.emplace_back(std::move(lower), std::move(folder));
  }
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  TStringList sorted;
  sorted.reserve(folders.size());
  for (auto& entry : folders) sorted.push_back(std::move(entry.second));
  return sorted;
}

TStringList SourceFolders(const std::string& srcDir) {
  TStringList files;
  std::string link;
  CollectFiles(srcDir, files, link);
  return SourceFolders(files);
}

std::string JoinWithSemicolons(const TStringList& list) { return JoinStrings(list, ";"); }

namespace {

// The checks of the project that need its compiler's view, and the plan of the run. False,
// with the error recorded, when the job is not to be built.
bool PrepareBuild(TBuildSummary& summary, const TCompilerSet& compilers, const TJobFolder& dirs,
                  const TBuildRequest& request, const TStringList& folders, TStringList& lines, TCompilerRun& run) {
  std::string refusal;
  std::string projectPath = dirs.Src + PathDelim() + ToNativeSeparators(request.ProjectFile);
  if (!IsInsideProject(dirs.Src, dirs.Src, request.ProjectFile) || !FileExists(projectPath)) {
    RecordBuildError(summary, lines, Format("Project file \"%s\" is not in the zip.", request.ProjectFile.c_str()),
                     dirs.BuildLog);
    return false;
  }

  const std::string configFile = ProjectConfigFileBeside(projectPath);
  if (!configFile.empty()) {
    RecordBuildError(summary, lines,
                     Format("%s is a compiler configuration file, which jobs may not carry.", configFile.c_str()),
                     dirs.BuildLog);
    return false;
  }

  const TProjectFiles files = FindProjectFiles(projectPath);
  if (request.ScanSources && !files.DprPath.empty() && !ScanMainSource(dirs.Src, files.DprPath, refusal)) {
    RecordBuildError(summary, lines, refusal, dirs.BuildLog);
    return false;
  }
  if (!PlanCompilerRun(summary, compilers, request, dirs, files, folders, run)) {
    RecordBuildError(summary, lines,
                     Format("No compiler on this machine builds %s for this project. Installed: %s",
                            request.Platform.c_str(), InstalledText(compilers).c_str()),
                     dirs.BuildLog);
    return false;
  }
  refusal = ArgumentRefusal(run.Args);
  if (!refusal.empty()) {
    summary.Compiler.clear();
    summary.CompilerVersion.clear();
    RecordBuildError(summary, lines, refusal, dirs.BuildLog);
    return false;
  }
  return FitCommandLine(run.Route, run.Exe, run.Args, dirs, run.FolderCount, summary, lines);
}

}  // namespace

bool CheckJobProject(TBuildSummary& summary, const TJobFolder& dirs, const TBuildRequest& request,
                     TStringList& sourceFolders, TStringList& lines, const TJudgedFiles* judged) {
  summary = TBuildSummary();
  CreateFolder(dirs.Out);
  CreateFolder(dirs.Dcu);
  if (FileExists(dirs.BuildLog)) DeleteFileAt(dirs.BuildLog);
  std::string refusal = RequestFieldRefusal(request);
  if (!refusal.empty()) {
    RecordBuildError(summary, lines, refusal, dirs.BuildLog);
    return false;
  }
  // The scan goes through every file of the project, on a thread of its own (see
  // RunOnFreshThread), so what it used goes back before the compiler runs.
  bool passed = false;
  RunOnFreshThread([&] {
    TStringList listing;
    std::string link;
    CollectFiles(dirs.Src, listing, link);
    sourceFolders = SourceFolders(listing);
    const TProjectScanOptions options{.Platform = request.Platform,
                                      .Config = request.Config,
                                      .AllowBuildEvents = request.AllowBuildEvents,
                                      .ScanSources = request.ScanSources,
                                      .Judged = judged};
    passed = ScanProject(dirs.Src, std::move(listing), link, options, refusal);
  });
  if (!passed) RecordBuildError(summary, lines, refusal, dirs.BuildLog);
  return passed;
}

namespace {

// One extracted source's bytes, judged as they are written.
class TJudgedSource : public IExtractedBytes::IFile {
public:
  TJudgedSource(bool resource, const std::string& projectFolder, const std::string& path, TJudgedFiles& judged)
      : FJudge(resource, projectFolder, path), FJudged(judged) {}
  void Take(const char* data, size_t size) override { FJudge.Take(data, size); }
  void End() override { FJudge.Finish(FJudged); }

private:
  TSourceBytesJudge FJudge;
  TJudgedFiles& FJudged;
};

// The project's sources judged on the extraction's threads from the bytes they inflate, so
// that the project scan reads none of them again.
class TSourceJudges : public IExtractedBytes {
public:
  TSourceJudges(const std::string& projectFolder, TJudgedFiles& judged) : FProjectFolder(projectFolder), FJudged(judged) {}
  std::unique_ptr<IFile> Begin(const std::string& path) override {
    const TFileKind kind = KindOf(path);
    if (kind != TFileKind::PascalSource && kind != TFileKind::ResourceScript) return nullptr;
    return std::make_unique<TJudgedSource>(kind == TFileKind::ResourceScript, FProjectFolder, path, FJudged);
  }

private:
  const std::string FProjectFolder;
  TJudgedFiles& FJudged;
};

}  // namespace

std::unique_ptr<IExtractedBytes> SourceJudges(const std::string& projectFolder, TJudgedFiles& judged) {
  return std::make_unique<TSourceJudges>(projectFolder, judged);
}

void BuildJob(TBuildSummary& summary, const TCompilerSet& compilers, const TJobFolder& dirs,
              const TBuildRequest& request, const TStringList& sourceFolders, TStringList& lines) {
  // The plan reads the project's files too, on a thread of its own. The compiler itself is
  // started from this thread: its parent-death signal belongs to the thread that starts it,
  // which must outlive it.
  TCompilerRun run;
  bool ready = false;
  RunOnFreshThread([&] { ready = PrepareBuild(summary, compilers, dirs, request, sourceFolders, lines, run); });
  if (ready) RunBuild(summary, run, dirs, request, lines);
}

}  // namespace relay
