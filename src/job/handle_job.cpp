// One job's life: start, fetch and check the project, build, result files, upload, finish.
#include "job/handle_job.h"

#include <exception>
#include <memory>

#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/folder_tree.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_file.h"
#include "compile/build_driver.h"
#include "compile/diagnostics.h"
#include "compile/job_folder.h"
#include "guard/zip_check.h"
#include "job/job_lifecycle.h"
#include "net/api.h"
#include "zip/zip_archive.h"

namespace relay {

namespace {

constexpr int64_t kDefaultMaxBytes = 209715200;  // 200 MB
constexpr int64_t kDefaultBudgetMinutes = 10;
constexpr int kAttempts = 3;
const char* const kSizeLimitLine =
    "error: The compiled output is larger than the 200 MB result limit; only build.log was returned.";

// What the poll reply offers.
struct TJobOffer {
  std::string Id;
  std::string FolderName;
  std::string InputUrl;
  TBuildRequest Request;
  int64_t BudgetMinutes = kDefaultBudgetMinutes;
};

// What the start reply grants.
struct TJobTerms {
  std::string UploadUrl;
  int64_t MaxBytes = kDefaultMaxBytes;
  int64_t BudgetMinutes = kDefaultBudgetMinutes;
};

// What the job sends back.
struct TJobOutcome {
  TBuildSummary Summary;
  TStringList Lines;
};

// Stops the heartbeat and removes the job folder however the job ends; neither reports a failure.
class TJobCleanup {
public:
  TJobCleanup(IRelayService& service, std::string jobDir, bool keep)
      : FService(service), FJobDir(std::move(jobDir)), FKeep(keep) {}
  ~TJobCleanup() {
    FService.StopHeartbeat();
    if (!FKeep) DeleteFolder(FJobDir);
  }
  TJobCleanup(const TJobCleanup&) = delete;
  TJobCleanup& operator=(const TJobCleanup&) = delete;

private:
  IRelayService& FService;
  std::string FJobDir;
  bool FKeep;
};

// False (and logged) for a job this connector does not take.
bool ReadOffer(const TJValue& job, const TRelayOptions& opts, TJobOffer& offer) {
  offer.Id = job.Str("id", "");
  const std::string kind = job.Str("kind", "");
  const TJValue* request = job.Obj("request");
  offer.FolderName = JobFolderName(offer.Id);
  if (kind != "compile" || request == nullptr || !IsPlainFolderName(offer.FolderName)) {
    LogFmt("Ignoring a job of kind \"%s\".", kind.c_str());
    return false;
  }
  offer.InputUrl = job.Str("input_zip_url", "");
  offer.Request.ProjectFile = request->Str("project_file", "");
  offer.Request.Platform = request->Str("platform", "");
  offer.Request.Config = request->Str("config", "");
  offer.Request.AllowBuildEvents = request->Bool("allow_build_events", false) && opts.AllowBuildEvents;
  offer.Request.ScanSources = opts.ScanSources;
  offer.BudgetMinutes = request->Int("timeout_minutes", kDefaultBudgetMinutes);
  LogFmt("Job %s: %s, %s %s", offer.FolderName.c_str(), offer.Request.ProjectFile.c_str(),
         offer.Request.Platform.c_str(), offer.Request.Config.c_str());
  return true;
}

// False (and logged) when the service did not let the job start.
bool StartJob(IRelayService& service, const TJobOffer& offer, TJobTerms& terms) {
  terms.BudgetMinutes = offer.BudgetMinutes;
  try {
    std::unique_ptr<TJValue> reply;
    int status = service.Post(JobCallPath(offer.Id, "start"), "{}", reply);
    if (status != 200) {
      LogFmt("  not started: %s", ApiErrorText(status, reply.get()).c_str());
      return false;
    }
    if (reply) {
      terms.UploadUrl = reply->Str("result_upload_url", "");
      terms.MaxBytes = reply->Int("max_bytes", kDefaultMaxBytes);
      terms.BudgetMinutes = reply->Int("timeout_minutes", terms.BudgetMinutes);
    }
    return true;
  } catch (const std::exception& e) {
    LogFmt("  could not start the job: %s", e.what());
    return false;
  }
}

// Downloads the project zip and extracts it into folder.Src once its names pass the check.
void FetchProject(IRelayService& service, const std::string& inputUrl, const TJobFolder& folder) {
  DeleteFolder(folder.Root);
  if (!ForceDirectories(folder.Src)) throw ERelayError(Format("Cannot create the folder %s.", folder.Src.c_str()));
  int status = service.Download(inputUrl, folder.InputZip);
  if (status != 200) throw ERelayError(Format("Downloading the project zip failed (HTTP %d).", status));
  TStringList entryNames;
  ZipEntryNames(folder.InputZip, entryNames);
  std::string refusal;
  if (!CheckZipEntries(entryNames, refusal)) throw ERelayError(refusal);
  ZipExtractAll(folder.InputZip, folder.Src);
  DeleteFileAt(folder.InputZip);
}

// Fetches and builds; whatever fails on the way becomes the job's error line.
void FetchAndBuild(const TJobContext& context, const TJobOffer& offer, const TJobTerms& terms,
                   const TJobFolder& folder, int64_t startMs, TJobOutcome& outcome) {
  try {
    FetchProject(context.Service, offer.InputUrl, folder);
    TBuildRequest request = offer.Request;
    request.TimeoutMs = BuildTimeLimitMs(startMs, terms.BudgetMinutes, NowMs());
    BuildJob(outcome.Summary, context.Compilers, folder, request, outcome.Lines);
  } catch (const std::exception& e) {
    RecordBuildError(outcome.Summary, outcome.Lines, HideLocalPaths(e.what(), folder.Root), folder.BuildLog);
  }
}

// result.json and build.log, then result.zip; only build.log and result.json when the
// output would not fit the service's limit.
void PackResult(const TJobFolder& folder, int64_t maxBytes, TJobOutcome& outcome) {
  WriteFileBytes(folder.ResultJson, Utf8ToAnsi(ResultJsonText(outcome.Summary) + "\r\n"));
  if (!FileExists(folder.BuildLog)) WriteFileBytes(folder.BuildLog, "");

  TStringList files = {folder.BuildLog, folder.ResultJson};
  TStringList names = {"build.log", "result.json"};
  if (DirectoryExists(folder.Out)) AddFolderEntries(folder.Out, "output/", files, names);
  ZipCreate(folder.ResultZip, files, names);

  if (FileSizeOf(folder.ResultZip) > maxBytes) {
    outcome.Lines.push_back(kSizeLimitLine);
    outcome.Summary.ErrorCount += 1;
    DeleteFileAt(folder.ResultZip);
    files.resize(2);
    names.resize(2);
    ZipCreate(folder.ResultZip, files, names);
  }
}

void UploadResult(const TJobContext& context, const std::string& uploadUrl, const std::string& resultZip) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      int status = context.Service.Upload(resultZip, uploadUrl);
      if (status >= 200 && status <= 299) return;
      LogFmt("  upload failed: HTTP %d", status);
    } catch (const std::exception& e) {
      LogFmt("  upload failed: %s", e.what());
    }
    context.Pause(attempt * 2000);
  }
}

void FinishJob(const TJobContext& context, const std::string& id, const TJobOutcome& outcome) {
  const std::string finishBody = FinishBodyText(outcome.Summary, outcome.Lines);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      std::unique_ptr<TJValue> reply;
      int status = context.Service.Post(JobCallPath(id, "finish"), finishBody, reply);
      if (status == 200) {
        LogFmt("  %s", JobSummaryText(reply ? reply->Str("status", "") : "", outcome.Summary).c_str());
        return;
      }
      LogFmt("  finish failed: %s", ApiErrorText(status, reply.get()).c_str());
      if (status >= 400 && status <= 499) return;
    } catch (const std::exception& e) {
      LogFmt("  finish failed: %s", e.what());
    }
    context.Pause(attempt * 2000);
  }
}

}  // namespace

void HandleJob(const TJValue& job, const TJobContext& context) {
  TJobOffer offer;
  if (!ReadOffer(job, context.Opts, offer)) return;
  TJobTerms terms;
  if (!StartJob(context.Service, offer, terms)) return;

  const int64_t startMs = NowMs();
  // The folder root made absolute: the compilers run in the project's folder and are given
  // the output folders by path, so a relative root would point them somewhere else.
  const TJobFolder folder = JobFolderAt(IncludeTrailingDelim(FullPath(context.Opts.WorkDir)) + offer.FolderName);
  context.Service.StartHeartbeat(context.Hello);
  TJobCleanup cleanup(context.Service, folder.Root, context.Opts.KeepJobs);

  TJobOutcome outcome;
  FetchAndBuild(context, offer, terms, folder, startMs, outcome);
  if (outcome.Summary.DurationMs == 0) outcome.Summary.DurationMs = NowMs() - startMs;
  // A result that cannot be written (a full disk) is no reason to leave the job unreported.
  bool packed = true;
  try {
    PackResult(folder, terms.MaxBytes, outcome);
  } catch (const std::exception& e) {
    RecordBuildError(outcome.Summary, outcome.Lines, HideLocalPaths(e.what(), folder.Root), "");
    packed = false;
  }
  if (packed) UploadResult(context, terms.UploadUrl, folder.ResultZip);
  FinishJob(context, offer.Id, outcome);
}

}  // namespace relay
