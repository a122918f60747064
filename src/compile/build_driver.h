// Building one extracted job with MSBuild, a Delphi command-line compiler or Free Pascal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/text.h"
#include "compile/job_folder.h"
#include "toolchains/compiler_set.h"
#include "zip/zip_archive.h"

namespace relay {

class TJudgedFiles;

struct TBuildRequest {
  std::string ProjectFile;
  std::string Platform;
  std::string Config;
  int64_t TimeoutMs = 0;
  bool AllowBuildEvents = false;
  bool ScanSources = false;
  // Confine the build (see build_confinement.h), refusing it when the settings folder would be
  // readable or the system cannot confine it; AllowRead adds folders builds may read.
  bool Confine = false;
  TStringList AllowRead;
  std::string SettingsFolder;
  int64_t MemoryLimitBytes = int64_t{4} << 30;  // per process of a confined build
  std::string BuildUser = "nobody";             // a root connector's builds run as this account
  // This machine's cap on a job's minutes, when it and not the service's budget set TimeoutMs.
  int64_t MachineMinutes = 0;
};

// The limits a confined build ran under, for the line that says which one stopped it (0: none).
struct TBuildLimits {
  int64_t MemoryBytes = 0;
  int Processes = 0;
  int64_t FileBytes = 0;
  int64_t Minutes = 0;  // the machine's cap on the build's time, when it set the limit
};

struct TBuildSummary {
  int ExitCode = 0;
  int ErrorCount = 0;
  int WarningCount = 0;
  int64_t DurationMs = 0;
  bool TimedOut = false;
  bool Stopped = false;  // the connector was stopped while the compiler ran
  std::string Compiler;
  std::string CompilerVersion;
  TBuildLimits Limits;
};

// The walls before a build, over the project extracted in folder.Src: the request's fields,
// then the project scan. Starts summary afresh, makes folder.Out and Dcu and removes an old
// build log. One listing of the project serves the scan and gives sourceFolders, which the
// build takes. judged: what was found of the sources while they were extracted (null: none),
// which the scan takes instead of reading them. False, with the refusal recorded in summary,
// lines and folder.BuildLog, when the job is not to be built. Raises only file errors.
bool CheckJobProject(TBuildSummary& summary, const TJobFolder& folder, const TBuildRequest& request,
                     TStringList& sourceFolders, TStringList& lines, const TJudgedFiles* judged = nullptr);
// What judges the sources an extraction into projectFolder writes, into judged, for
// CheckJobProject to take; both must outlive it.
std::unique_ptr<IExtractedBytes> SourceJudges(const std::string& projectFolder, TJudgedFiles& judged);
// Builds the project that CheckJobProject passed. Fills summary; writes folder.BuildLog, Out
// and Dcu; appends diagnostics to lines. Refusals are recorded, not raised; raises the process
// runner's and file errors.
void BuildJob(TBuildSummary& summary, const TCompilerSet& compilers, const TJobFolder& folder,
              const TBuildRequest& request, const TStringList& sourceFolders, TStringList& lines);
// The folders of srcDir holding sources, sorted, each once; from a listing of srcDir's files
// (CollectFiles, in any order) or listing it itself.
TStringList SourceFolders(const TStringList& listing);
TStringList SourceFolders(const std::string& srcDir);
std::string JoinWithSemicolons(const TStringList& list);

}  // namespace relay
