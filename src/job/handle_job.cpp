// One job's life: start, fetch and check the project, build, result files, upload, finish;
// its budgets and the texts it sends back.
#include "job/handle_job.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/clock.h"
#include "base/errors.h"
#include "compile/build_confinement.h"
#include "compile/build_driver.h"
#include "compile/diagnostics.h"
#include "compile/job_folder.h"
#include "guard/source_scan.h"
#include "guard/zip_check.h"
#include "job/pending_finish.h"
#include "job/worker.h"
#include "net/relay_service.h"
#include "os/console.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/free_memory.h"
#include "os/log.h"
#include "os/paths.h"
#include "os/stop_request.h"
#include "os/text_file.h"
#include "zip/zip_archive.h"

namespace relay {

std::string JobCallPath(const std::string& id, const std::string& call) {
  // The id is the service's own text; written as one escaped segment it can only ever name
  // this job, never another path of the service.
  static const char kHex[] = "0123456789ABCDEF";
  std::string segment;
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      segment += c;
    } else {
      segment += '%';
      segment += kHex[b >> 4];
      segment += kHex[b & 15];
    }
  }
  return "/relay/jobs/" + segment + "/" + call;
}

namespace {

// What is left of the budget; bounded so that an absurd budget from the service cannot
// overflow the arithmetic.
int64_t BudgetLeftMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  budgetMinutes = std::clamp<int64_t>(budgetMinutes, -1000000000, 1000000000);
  return startMs + budgetMinutes * 60000 - nowMs;
}

}  // namespace

int64_t BuildTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  return std::max<int64_t>(BudgetLeftMs(startMs, budgetMinutes, nowMs) - 20000, 5000);
}

int64_t TransferTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  return std::max<int64_t>(BudgetLeftMs(startMs, budgetMinutes, nowMs), 60000);
}

std::string ResultJsonText(const TBuildSummary& summary) {
  return JsonObject({JsonPair("exit_code", JsonInt(summary.ExitCode)),
                     JsonPair("error_count", JsonInt(summary.ErrorCount)),
                     JsonPair("warning_count", JsonInt(summary.WarningCount)),
                     JsonPair("duration_ms", JsonInt(summary.DurationMs)),
                     JsonPair("compiler", JsonQuote(summary.Compiler)),
                     JsonPair("compiler_version", JsonQuote(summary.CompilerVersion)),
                     JsonPair("timed_out", JsonBool(summary.TimedOut))});
}

std::string FinishBodyText(const TBuildSummary& summary, const TStringList& lines) {
  return JsonObject({JsonPair("exit_code", JsonInt(summary.ExitCode)),
                     JsonPair("error_count", JsonInt(summary.ErrorCount)),
                     JsonPair("warning_count", JsonInt(summary.WarningCount)),
                     JsonPair("duration_ms", JsonInt(summary.DurationMs)),
                     JsonPair("lines", JsonStringArray(lines))});
}

std::string JobSummaryText(const std::string& status, const TBuildSummary& summary) {
  std::string seconds = Format("%.1f", static_cast<double>(summary.DurationMs) / 1000.0);
  size_t dot = seconds.find('.');
  if (dot != std::string::npos) seconds.replace(dot, 1, LocaleDecimalSeparator());
  return Format("%s: %d error(s), %d warning(s), %s s", status.c_str(), summary.ErrorCount, summary.WarningCount,
                seconds.c_str());
}

TOutputEntries ListOutputEntries(const THeldFolder& job) {
  TOutputEntries entries;
  const std::string below = std::string(kOutputBelowRoot) + "/";
  const THeldListing listing = job.List(kOutputBelowRoot);
  for (const THeldFile& file : listing.Files) {
    const std::string name = file.Name.substr(below.size());
    if (IsLinkerLeftover(name)) continue;
    entries.Files.push_back(file.Name);
    entries.Names.push_back("output/" + name);
    entries.Bytes += file.Size;
  }
  for (const std::string& name : listing.LeftOut)
    entries.LeftOut.push_back(name == kOutputBelowRoot ? "output" : "output/" + name.substr(below.size()));
  return entries;
}

namespace {

constexpr int64_t kDefaultMaxBytes = 209715200;  // 200 MB
constexpr int64_t kDefaultBudgetMinutes = 10;
constexpr int kUploadAttempts = 3;
const char* const kSizeLimitLine =
    "error: The compiled output is larger than the 200 MB result limit; only build.log was returned.";
const char* const kOutputLimitReason = "The compiled output is larger than 4 GiB; only build.log was returned.";

// What the poll reply offers.
struct TJobOffer {
  std::string Id;
  std::string FolderName;
  std::string InputUrl;
  TBuildRequest Request;
  int64_t BudgetMinutes = kDefaultBudgetMinutes;
  int64_t MaxBudgetMinutes = kDefaultBudgetMinutes;  // this machine's cap on whatever the service grants
};

// What the start reply grants, and when the job's budget began.
struct TJobTerms {
  std::string UploadUrl;
  int64_t MaxBytes = kDefaultMaxBytes;
  int64_t BudgetMinutes = kDefaultBudgetMinutes;
  bool CappedByMachine = false;  // the service granted more than this machine gives a job
  int64_t StartMs = 0;
};

// What the job sends back.
struct TJobOutcome {
  TBuildSummary Summary;
  TStringList Lines;
};

// Repeats the hello while the job runs, and stops however the job ends.
class TJobHeartbeat {
public:
  TJobHeartbeat(IRelayService& service, const std::string& hello) : FService(service) { FService.StartHeartbeat(hello); }
  ~TJobHeartbeat() { FService.StopHeartbeat(); }
  TJobHeartbeat(const TJobHeartbeat&) = delete;
  TJobHeartbeat& operator=(const TJobHeartbeat&) = delete;

private:
  IRelayService& FService;
};

// Removes the job folder once: when asked, or else however the job ends; never reports a
// failure. A whole source tree takes a while to remove, so it goes after the report unless the
// report needs its room.
class TJobFolderRemoval {
public:
  TJobFolderRemoval(std::string jobDir, bool keep) : FJobDir(std::move(jobDir)), FKeep(keep) {}
  ~TJobFolderRemoval() { RemoveNow(); }
  TJobFolderRemoval(const TJobFolderRemoval&) = delete;
  TJobFolderRemoval& operator=(const TJobFolderRemoval&) = delete;
  // Removing the folder lists every file of the job: on a thread of its own (see
  // RunOnFreshThread).
  void RemoveNow() {
    if (FKeep || FRemoved) return;
    FRemoved = true;
    try {
      if (IsMarkedJobFolder(FJobDir)) RunOnFreshThread([this] { RemoveJobFolder(FJobDir); });
    } catch (const std::exception&) {
      // What is left goes at the next start, with the other leftovers.
    }
  }

private:
  std::string FJobDir;
  bool FKeep;
  bool FRemoved = false;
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
  offer.Request.Confine = opts.ConfineBuilds;
  offer.Request.AllowRead = SplitFolderList(opts.AllowRead);
  offer.Request.SettingsFolder = ExtractFileDir(FullPath(opts.ConfigFile));
  offer.Request.MemoryLimitBytes = opts.BuildMemoryLimit;
  offer.Request.BuildUser = opts.BuildUser;
  offer.MaxBudgetMinutes = opts.MaxBuildMinutes;
  offer.BudgetMinutes = request->Int("timeout_minutes", kDefaultBudgetMinutes);
  LogFmt("Job %s: %s, %s %s", offer.FolderName.c_str(), offer.Request.ProjectFile.c_str(),
         offer.Request.Platform.c_str(), offer.Request.Config.c_str());
  return true;
}

// False (and logged) when the service did not let the job start. A reply that is not a
// JSON object (a proxy's page, a cut-off reply) grants nothing, so the job is not built.
bool StartJob(IRelayService& service, const TJobOffer& offer, TJobTerms& terms) {
  terms.BudgetMinutes = offer.BudgetMinutes;
  try {
    std::unique_ptr<TJValue> reply;
    int status = service.Post(JobCallPath(offer.Id, "start"), "{}", reply);
    if (status != 200) {
      LogFmt(TLogLevel::Warning, "  not started: %s", ApiErrorText(status, reply.get()).c_str());
      return false;
    }
    if (!reply || reply->Kind != TJKind::jkObject) {
      Log(TLogLevel::Warning, "  not started: the reply is not JSON.");
      return false;
    }
    terms.UploadUrl = reply->Str("result_upload_url", "");
    terms.MaxBytes = reply->Int("max_bytes", kDefaultMaxBytes);
    // The service's budget, but never more than this machine gives a job.
    const int64_t granted = reply->Int("timeout_minutes", terms.BudgetMinutes);
    terms.CappedByMachine = granted > offer.MaxBudgetMinutes;
    terms.BudgetMinutes = std::min(granted, offer.MaxBudgetMinutes);
    return true;
  } catch (const std::exception& e) {
    LogFmt(TLogLevel::Warning, "  could not start the job: %s", e.what());
    return false;
  }
}

// Refused unless the zip's names and totals pass the check; the listing is gone before the
// extraction reads the directory again.
void CheckProjectZip(const std::string& zipPath) {
  const TZipListing listing = ListZip(zipPath);
  std::string refusal;
  if (!CheckZipEntries(listing.Names, refusal)) throw ERelayError(refusal);
  if (!CheckZipTotals(listing.Bytes, listing.Files, refusal)) throw ERelayError(refusal);
}

// Downloads the project zip and extracts it into folder.Src once its names and totals pass the
// checks; with judged, the sources are judged as they are extracted.
void FetchProject(IRelayService& service, const std::string& inputUrl, const TJobTerms& terms,
                  const TJobFolder& folder, TJudgedFiles* judged) {
  RemoveJobFolder(folder.Root);
  if (!MakeJobFolder(folder)) throw ERelayError(Format("Cannot create the folder %s.", folder.Src.c_str()));
  int status = service.Download(inputUrl, folder.InputZip, TransferTimeLimitMs(terms.StartMs, terms.BudgetMinutes, NowMs()));
  if (status != 200) throw ERelayError(Format("Downloading the project zip failed (HTTP %d).", status));
  RunOnFreshThread([&] {
    CheckProjectZip(folder.InputZip);
    std::unique_ptr<IExtractedBytes> judges = judged != nullptr ? SourceJudges(folder.Src, *judged) : nullptr;
    ZipExtractAll(folder.InputZip, folder.Src, judges.get());
  });
  DeleteFileAt(folder.InputZip);
}

// Everything of the job but its log: what failed may have filled the disk (a download, a
// compiler's output), and the failure still needs room for build.log and the result. A job
// kept for inspection keeps its sources; its report goes out even if the log cannot be written.
void FreeJobSpace(const TJobFolder& folder, bool keepSources) {
  DeleteFileAt(folder.InputZip);
  DeleteFileAt(folder.ResultZip);
  if (!keepSources) DeleteFolder(folder.Src);
  DeleteFolder(folder.Out);
  DeleteFolder(folder.Dcu);
}

// The job's error line, in build.log too when the disk lets us write it.
void RecordJobError(TJobOutcome& outcome, const std::string& reason, const TJobFolder& folder) {
  try {
    RecordBuildError(outcome.Summary, outcome.Lines, reason, folder.BuildLog);
  } catch (const std::exception&) {
    // The line is counted and listed before the log is written: the finish still has it.
  }
}

// Takes the job through its walls in order: the zip's names and totals before extraction,
// the request and the project scan, then the confined build. The job folder is held from
// before the build (job), so that what the build leaves is read without following it.
// Whatever fails on the way becomes the job's error line.
void FetchAndBuild(const TJobContext& context, const TJobOffer& offer, const TJobTerms& terms,
                   const TJobFolder& folder, THeldFolder& job, TJobOutcome& outcome) {
  try {
    if (StopRequested()) throw ERelayError(kBuildStoppedReason);
    // What the extraction's judges found is needed until the scan is over, not during the build.
    auto judged = offer.Request.ScanSources ? std::make_unique<TJudgedFiles>(folder.Src) : nullptr;
    FetchProject(context.Service, offer.InputUrl, terms, folder, judged.get());
    job = THeldFolder(folder.Root);
    TStringList sourceFolders;
    const bool passed = CheckJobProject(outcome.Summary, folder, offer.Request, sourceFolders, outcome.Lines, judged.get());
    judged.reset();
    if (!passed) return;
    TBuildRequest request = offer.Request;
    request.TimeoutMs = BuildTimeLimitMs(terms.StartMs, terms.BudgetMinutes, NowMs());
    request.MachineMinutes = terms.CappedByMachine ? terms.BudgetMinutes : 0;
    BuildJob(outcome.Summary, context.Compilers, folder, request, sourceFolders, outcome.Lines);
  } catch (const std::exception& e) {
    FreeJobSpace(folder, context.Opts.KeepJobs);
    // A stop cuts the download or the build short; that, not how it was cut, is the reason.
    std::string reason = StopRequested() ? kBuildStoppedReason : HideLocalPaths(e.what(), folder.Root);
    RecordJobError(outcome, reason, folder);
  }
}

// The result's files, read through the job folder held since before the build.
class TJobFolderFiles : public IZipFiles {
public:
  explicit TJobFolderFiles(const THeldFolder& job) : FJob(job) {}
  TFileFacts FactsOf(const std::string& file) const override { return FJob.FactsOf(file); }
  FilePtr Open(const std::string& file) const override { return FJob.OpenFile(file); }

private:
  const THeldFolder& FJob;
};

// The output as it may go into the result: what is no regular file is left out with a
// warning, and output that states more than kMaxOutputBytes is left out whole, unread.
TOutputEntries OutputForResult(const TJobFolder& folder, const THeldFolder& job, TJobOutcome& outcome) {
  TOutputEntries output = ListOutputEntries(job);
  for (const std::string& name : output.LeftOut)
    RecordBuildWarning(outcome.Summary, outcome.Lines, name + " was left out: it is not a regular file.",
                       folder.BuildLog);
  if (output.Bytes > kMaxOutputBytes) {
    RecordJobError(outcome, kOutputLimitReason, folder);
    output = TOutputEntries();
  }
  return output;
}

// result.json, then result.zip of build.log, result.json and the output, within deadlineMs.
void WriteResultFiles(const TJobFolder& folder, const THeldFolder& job, const TOutputEntries& output,
                      int64_t maxBytes, int64_t deadlineMs, TJobOutcome& outcome) {
  // Where the system does not keep the build out of the connector's files, whatever it put
  // in their places is removed, never written through.
  ReclaimFile(folder.BuildLog);
  DeleteFileAt(folder.ResultJson);
  WriteFileBytes(folder.ResultJson, Utf8ToAnsi(ResultJsonText(outcome.Summary) + "\r\n"));

  TStringList files = {"build.log", "result.json"};
  TStringList names = files;
  files.insert(files.end(), output.Files.begin(), output.Files.end());
  names.insert(names.end(), output.Names.begin(), output.Names.end());
  const TJobFolderFiles source(job);
  DeleteFileAt(folder.ResultZip);
  ZipCreate(folder.ResultZip, files, names, {.Files = &source, .DeadlineMs = deadlineMs});

  if (FileSizeOf(folder.ResultZip) > maxBytes) {
    outcome.Lines.push_back(kSizeLimitLine);
    outcome.Summary.ErrorCount += 1;
    DeleteFileAt(folder.ResultZip);
    files.resize(2);
    names.resize(2);
    ZipCreate(folder.ResultZip, files, names, {.Files = &source});
  }
}

// result.json, build.log and result.zip, listed and packed on a thread of their own (see
// RunOnFreshThread). Output that does not fit the disk or the job's time is given up for a
// result of build.log alone; an empty reason means result.zip is ready to upload.
std::string PackResult(const TJobFolder& folder, THeldFolder& job, const TJobTerms& terms, bool keepSources,
                       TJobOutcome& outcome) {
  // Held only once the project is in place; before that nothing of the job has run.
  if (!job.Valid()) job = THeldFolder(folder.Root);
  // What is left of the budget, as for a transfer: at least a minute, so that a job whose
  // build used all of its time still has its output packed.
  const int64_t deadlineMs = NowMs() + TransferTimeLimitMs(terms.StartMs, terms.BudgetMinutes, NowMs());
  try {
    RunOnFreshThread([&] {
      const TOutputEntries output = OutputForResult(folder, job, outcome);
      WriteResultFiles(folder, job, output, terms.MaxBytes, deadlineMs, outcome);
    });
    return "";
  } catch (const std::exception& e) {
    FreeJobSpace(folder, keepSources);
    RecordJobError(outcome, HideLocalPaths(e.what(), folder.Root), folder);
  }
  try {
    RunOnFreshThread([&] { WriteResultFiles(folder, job, TOutputEntries(), terms.MaxBytes, 0, outcome); });
    return "";
  } catch (const std::exception& e) {
    DeleteFileAt(folder.ResultZip);
    return HideLocalPaths(e.what(), folder.Root);
  }
}

// An empty text when the result arrived; otherwise why it did not.
std::string UploadResult(const TJobContext& context, const TJobTerms& terms, const std::string& resultZip) {
  if (terms.UploadUrl.empty()) return "the start reply gave no upload address";
  const TStopGrace grace;
  std::string failure;
  for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
    try {
      int status = context.Service.Upload(resultZip, terms.UploadUrl, TransferTimeLimitMs(terms.StartMs, terms.BudgetMinutes, NowMs()));
      if (status >= 200 && status <= 299) return "";
      failure = Format("HTTP %d", status);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    LogFmt(TLogLevel::Warning, "  upload failed: %s", failure.c_str());
    // After a stop the grace is for the finish: a failed upload is not tried again.
    if (StopRequested()) break;
    if (attempt < kUploadAttempts) context.Pause(attempt * 2000);
  }
  return failure;
}

void CountUploadFailure(TJobOutcome& outcome, const std::string& reason) {
  outcome.Lines.push_back("error: The result could not be uploaded: " + reason);
  ++outcome.Summary.ErrorCount;
  if (outcome.Summary.ExitCode == 0) outcome.Summary.ExitCode = 1;
}

// Keeps the report on disk over the job's start record and tries it once; what is not
// delivered is left to the worker's kept reports, so that polling goes on meanwhile. A disk too
// full for the report has the job folder's room given back first.
void FinishJob(const TJobContext& context, const std::string& id, const TJobOutcome& outcome,
               TJobFolderRemoval& jobFolder) {
  const TPendingFinish finish = KeepPendingFinish(context.Opts.WorkDir, id, JobCallPath(id, "finish"),
                                                  FinishBodyText(outcome.Summary, outcome.Lines),
                                                  [&jobFolder] { jobFolder.RemoveNow(); });
  const TStopGrace grace;
  std::string status;
  int64_t retryAfterMs = -1;
  TFinishResult result = TryFinish(context.Service, finish, status, retryAfterMs);
  // The same line whether the report arrives now or from the kept reports later.
  auto logDelivered = [summary = outcome.Summary](const std::string& replyStatus) {
    LogFmt("  %s", JobSummaryText(replyStatus, summary).c_str());
  };
  if (result == TFinishResult::Delivered) logDelivered(status);
  if (result == TFinishResult::Retry && context.Reports != nullptr)
    context.Reports->Add(finish, retryAfterMs, logDelivered);
}

}  // namespace

bool HandleJob(const TJValue& job, const TJobContext& context) {
  TJobOffer offer;
  if (!ReadOffer(job, context.Opts, offer)) return false;
  const TLogJobScope logJob(offer.Id);
  // The folder root made absolute: the compilers run in the project's folder and are given
  // the output folders by path, so a relative root would point them somewhere else.
  const TJobFolder folder = JobFolderAt(IncludeTrailingDelim(FullPath(context.Opts.WorkDir)) + offer.FolderName);
  if (DirectoryExists(folder.Root) && !IsMarkedJobFolder(folder.Root)) {
    // Someone else's folder where the job's would be: the job is not ours to build here.
    NoteNotJobFolder(offer.FolderName);
    return false;
  }
  // On disk before the service hears of the start: a connector that dies from here on still
  // reports the job at its next start.
  const std::string startRecord = KeepStartRecord(context.Opts.WorkDir, offer.Id, JobCallPath(offer.Id, "finish"));
  TJobTerms terms;
  if (!StartJob(context.Service, offer, terms)) {
    DropStartRecord(startRecord);
    return false;
  }

  terms.StartMs = NowMs();
  TJobOutcome outcome;
  TJobFolderRemoval jobFolder(folder.Root, context.Opts.KeepJobs);
  {
    const TJobHeartbeat heartbeat(context.Service, context.Hello);
    THeldFolder job;
    FetchAndBuild(context, offer, terms, folder, job, outcome);
    if (outcome.Summary.DurationMs == 0) outcome.Summary.DurationMs = NowMs() - terms.StartMs;
    std::string uploadFailure = PackResult(folder, job, terms, context.Opts.KeepJobs, outcome);
    if (uploadFailure.empty()) uploadFailure = UploadResult(context, terms, folder.ResultZip);
    if (!uploadFailure.empty()) CountUploadFailure(outcome, uploadFailure);
  }
  FinishJob(context, offer.Id, outcome, jobFolder);
  return true;
}

}  // namespace relay
