// The job journal in the jobs folder, and the kept reports' attempts.
#include "job/pending_finish.h"

#include <algorithm>
#include <exception>

#include "base/clock.h"
#include "base/text.h"
#include "compile/job_folder.h"
#include "config/token_protect.h"
#include "job/handle_job.h"
#include "job/worker.h"
#include "net/json.h"
#include "net/relay_service.h"
#include "os/files.h"
#include "os/log.h"
#include "os/paths.h"
#include "os/stop_request.h"

namespace relay {

namespace {

constexpr std::string_view kPrefix = "finish-";
constexpr std::string_view kSuffix = ".pending";
constexpr std::string_view kWriteLeftover = ".new";  // WriteFileAtomic's temporary file
// A job id is the service's text; in hex it is a safe file name whatever it holds.
constexpr size_t kMaxIdBytesInName = 48;
// A finish body holds the job's diagnostic lines; a file larger than this is no report of ours.
constexpr int64_t kMaxRecordBytes = 64 * 1024 * 1024;

// The first line of a record says what it is; the report's body follows its fourth line.
constexpr std::string_view kStartedKind = "started";
constexpr std::string_view kFinishKind = "finish";

bool IsRecordName(const std::string& name) {
  return name.size() > kPrefix.size() + kSuffix.size() && StartsWith(name, kPrefix) && EndsWith(name, kSuffix);
}

std::string RecordFile(const std::string& workDir, const std::string& jobId) {
  const std::string hexId = BytesToHex(std::string_view(jobId).substr(0, kMaxIdBytesInName));
  return JoinPath(workDir, std::string(kPrefix) + hexId + std::string(kSuffix));
}

// One record as read back. Finish records carry the body; start records an empty one.
struct TRecord {
  bool Started = false;
  TPendingFinish Finish;
};

std::string RecordText(std::string_view kind, const TPendingFinish& finish) {
  return std::string(kind) + "\n" + finish.Job + "\n" + finish.Path + "\n" + std::to_string(finish.KeptAtMs) + "\n" +
         finish.Body;
}

// Only this connector's own calls may come out of a file in the jobs folder: a record that
// names another service path is refused with the file.
bool IsFinishPath(const std::string& path) {
  const std::string inner = path.substr(0, path.size() - std::string_view("finish").size());
  return StartsWith(path, "/relay/jobs/") && EndsWith(path, "/finish") && path.find_first_of("?#\r\n") == std::string::npos &&
         inner.find("/../") == std::string::npos && inner.find("/./") == std::string::npos;
}

// The first count lines of text (without their line ends) and what follows them; false when
// text has fewer lines.
bool SplitLeadingLines(const std::string& text, int count, TStringList& lines, std::string& rest) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  rest = text.substr(at);
  return true;
}

// A finish kept by an earlier version of the connector: "job\npath\nbody", with no kind and no
// time. Its day of grace starts now.
bool ParseEarlierRecord(const std::string& text, TRecord& record) {
  TStringList parts;
  TPendingFinish& finish = record.Finish;
  if (!SplitLeadingLines(text, 2, parts, finish.Body)) return false;
  finish.Job = parts[0];
  finish.Path = parts[1];
  finish.KeptAtMs = UnixNowMs();
  record.Started = false;
  return IsFinishPath(finish.Path) && IsJsonObjectText(finish.Body);
}

// False when the text is no record of ours: "kind\njob\npath\nkept at\nbody", or an earlier one.
bool ParseRecord(const std::string& text, TRecord& record) {
  const std::string_view kind = std::string_view(text).substr(0, text.find('\n'));
  if (kind != kStartedKind && kind != kFinishKind) return ParseEarlierRecord(text, record);
  TStringList parts;
  TPendingFinish& finish = record.Finish;
  if (!SplitLeadingLines(text, 4, parts, finish.Body)) return false;
  record.Started = kind == kStartedKind;
  finish.Job = parts[1];
  finish.Path = parts[2];
  if (!TryParseInt64(parts[3], finish.KeptAtMs) || !IsFinishPath(finish.Path)) return false;
  return record.Started ? finish.Body.empty() : IsJsonObjectText(finish.Body);
}

// The record in file, or false once it was renamed "*.bad" with its log line.
bool ReadRecord(const std::string& file, TRecord& record) {
  std::string reason = "it is not a report of this connector";
  try {
    if (ParseRecord(ReadPlainFileBytes(file, kMaxRecordBytes), record)) {
      record.Finish.File = file;
      return true;
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  std::string outcome = "it was renamed " + ExtractFileName(file) + ".bad";
  try {
    ReplaceFileFlushed(file, file + ".bad");
  } catch (const std::exception&) {
    outcome = "it could not be renamed and is left alone until the next start";
  }
  LogFmt("The kept report %s cannot be used (%s); %s.", ExtractFileName(file).c_str(), AsSentence(reason).c_str(),
         outcome.c_str());
  return false;
}

// Every record of the folder, oldest first.
std::vector<TRecord> ReadRecords(const std::string& workDir) {
  std::vector<TRecord> records;
  for (const TDirEntry& entry : ListDirectory(workDir)) {
    if (!IsRecordName(entry.Name)) continue;
    TRecord record;
    if (ReadRecord(JoinPath(workDir, entry.Name), record)) records.push_back(std::move(record));
  }
  std::sort(records.begin(), records.end(), [](const TRecord& a, const TRecord& b) {
    return a.Finish.KeptAtMs != b.Finish.KeptAtMs ? a.Finish.KeptAtMs < b.Finish.KeptAtMs
                                                  : a.Finish.File < b.Finish.File;
  });
  return records;
}

// The report of a job whose connector died or was stopped hard before its finish.
std::string StoppedBeforeFinishBody() {
  TBuildSummary summary;
  summary.ExitCode = 1;
  summary.ErrorCount = 1;
  return FinishBodyText(summary, {kStoppedBeforeFinishLine});
}

}  // namespace

std::string KeepStartRecord(const std::string& workDir, const std::string& jobId, const std::string& finishPath) {
  const std::string file = RecordFile(workDir, jobId);
  TPendingFinish start{file, finishPath, "", JobFolderName(jobId), UnixNowMs()};
  try {
    WriteFileAtomic(file, RecordText(kStartedKind, start));
    return file;
  } catch (const std::exception& e) {
    Log("  The job could not be recorded on disk: " + std::string(e.what()));
    return "";
  }
}

void DropStartRecord(const std::string& file) {
  if (!file.empty()) DeleteFileAt(file);
}

void DropFinish(const TPendingFinish& finish) {
  if (!finish.File.empty()) DeleteFileAt(finish.File);
  DropStartRecord(finish.StartRecord);
}

TPendingFinish KeepPendingFinish(const std::string& workDir, const std::string& jobId, const std::string& path,
                                 const std::string& body, const std::function<void()>& makeRoom) {
  TPendingFinish finish{"", path, body, JobFolderName(jobId), UnixNowMs()};
  const std::string file = RecordFile(workDir, jobId);
  for (bool lastTry = !makeRoom;; lastTry = true) {
    try {
      WriteFileAtomic(file, RecordText(kFinishKind, finish));
      finish.File = file;
      return finish;
    } catch (const std::exception& e) {
      if (lastTry) {
        Log(TLogLevel::Warning, "  The finish report could not be kept on disk: " + std::string(e.what()));
        finish.StartRecord = file;
        return finish;
      }
    }
    makeRoom();
  }
}

void RecoverJournal(const std::string& workDir) {
  for (const TDirEntry& entry : ListDirectory(workDir)) {
    // A write cut short leaves its temporary file; the record it was to replace is whole.
    if (!entry.IsDir && EndsWith(entry.Name, std::string(kSuffix) + std::string(kWriteLeftover)))
      DeleteFileAt(JoinPath(workDir, entry.Name));
  }
  for (TRecord& record : ReadRecords(workDir)) {
    if (!record.Started) continue;
    TPendingFinish& finish = record.Finish;
    finish.Body = StoppedBeforeFinishBody();
    LogFmt("Job %s: the connector stopped before the job finished; it is reported as failed.", finish.Job.c_str());
    try {
      WriteFileAtomic(finish.File, RecordText(kFinishKind, finish));
    } catch (const std::exception& e) {
      // The start record stays, so the next start tries again.
      Log("  The finish report could not be kept on disk: " + std::string(e.what()));
    }
  }
}

std::vector<TPendingFinish> LoadPendingFinishes(const std::string& workDir) {
  std::vector<TPendingFinish> found;
  for (TRecord& record : ReadRecords(workDir))
    if (!record.Started) found.push_back(std::move(record.Finish));
  return found;
}

TFinishResult TryFinish(IRelayService& service, const TPendingFinish& finish, std::string& status,
                        int64_t& retryAfterMs) {
  TFinishResult result = TFinishResult::Retry;
  retryAfterMs = -1;
  try {
    std::unique_ptr<TJValue> reply;
    int code = service.Post(finish.Path, finish.Body, reply);
    retryAfterMs = service.RetryAfterMs();
    if (code >= 200 && code <= 299) {
      status = reply ? reply->Str("status", "") : "";
      result = TFinishResult::Delivered;
    } else if (code >= 400 && code <= 499 && code != 404 && code != 409 && code != 401 && code != 408 &&
               code != 429) {
      LogFmt("The service refused the report of job %s (HTTP %d); it is dropped.", finish.Job.c_str(), code);
      result = TFinishResult::Refused;
    } else {
      LogFmt(TLogLevel::Warning, "  finish failed: %s", ApiErrorText(code, reply.get()).c_str());
      if (code == 404 || code == 409) result = TFinishResult::Gone;
    }
  } catch (const std::exception& e) {
    LogFmt(TLogLevel::Warning, "  finish failed: %s", e.what());
  }
  if (result != TFinishResult::Retry) DropFinish(finish);
  return result;
}

TFinishResult TryFinish(IRelayService& service, const TPendingFinish& finish, std::string& status) {
  int64_t retryAfterMs = -1;
  return TryFinish(service, finish, status, retryAfterMs);
}

TReportQueue::TReportQueue(std::string workDir, IRelayService& service, TClock clock)
    : FWorkDir(std::move(workDir)), FService(service), FClock(std::move(clock)) {}

TReportQueue::TKept TReportQueue::Fresh(const TPendingFinish& finish) const {
  const int64_t now = FClock();
  const int64_t age = std::clamp<int64_t>(UnixNowMs() - finish.KeptAtMs, 0, kReportLifetimeMs);
  return TKept{finish, now, kFirstRetryDelaySeconds, now + kReportLifetimeMs - age, nullptr};
}

void TReportQueue::Add(const TPendingFinish& finish, int64_t retryAfterMs, TOnDelivered onDelivered) {
  TKept kept = Fresh(finish);
  kept.OnDelivered = std::move(onDelivered);
  Reschedule(kept, retryAfterMs);
  FKept.push_back(std::move(kept));
}

void TReportQueue::List() {
  FListed = true;
  std::vector<TKept> listed;
  for (const TPendingFinish& finish : LoadPendingFinishes(FWorkDir)) {
    auto known = std::find_if(FKept.begin(), FKept.end(), [&](const TKept& k) { return k.Finish.File == finish.File; });
    listed.push_back(known != FKept.end() ? *known : Fresh(finish));
  }
  // Reports that live in memory only are not in the folder; they keep their place.
  for (const TKept& kept : FKept)
    if (kept.Finish.File.empty()) listed.push_back(kept);
  FKept = std::move(listed);
}

void TReportQueue::Reschedule(TKept& kept, int64_t retryAfterMs) {
  const int64_t pauseMs = retryAfterMs >= 0 ? std::min(retryAfterMs, kMaxRetryAfterMs) : int64_t{kept.DelaySeconds} * 1000;
  kept.DueMs = FClock() + pauseMs;
  kept.DelaySeconds = NextRetryDelay(kept.DelaySeconds);
}

bool TReportQueue::Attempt(TKept& kept) {
  std::string status;
  int64_t retryAfterMs = -1;
  TFinishResult result = TryFinish(FService, kept.Finish, status, retryAfterMs);
  if (result == TFinishResult::Delivered && kept.OnDelivered) kept.OnDelivered(status);
  if (result == TFinishResult::Delivered && !kept.OnDelivered)
    LogFmt("Job %s: the finish report was delivered (%s).", kept.Finish.Job.c_str(), status.c_str());
  if (result != TFinishResult::Retry) return false;
  // An attempt a stop cut short says nothing about the service: the report waits for the next start.
  if (StopRequested()) return true;
  if (FClock() >= kept.GiveUpMs) {
    LogFmt("The report of job %s could not be delivered in 24 hours; it is dropped.", kept.Finish.Job.c_str());
    DropFinish(kept.Finish);
    return false;
  }
  Reschedule(kept, retryAfterMs);
  return true;
}

int TReportQueue::SendDue() {
  if (!FListed) List();
  int tried = 0;
  const int64_t began = FClock();
  for (auto it = FKept.begin(); it != FKept.end() && tried < kReportsPerCycle;) {
    // After a stop the service hears nothing more from this run: the reports wait on disk.
    if (StopRequested()) break;
    // A service that takes its time with each report must not hold the next poll for long.
    if (tried > 0 && FClock() - began >= kBatchMs) break;
    if (it->DueMs > FClock()) {
      ++it;
      continue;
    }
    ++tried;
    it = Attempt(*it) ? it + 1 : FKept.erase(it);
  }
  return tried;
}

int64_t TReportQueue::NextDueInMs() const {
  int64_t next = -1;
  for (const TKept& kept : FKept)
    if (next < 0 || kept.DueMs < next) next = kept.DueMs;
  return next < 0 ? -1 : std::max<int64_t>(next - FClock(), 0);
}

}  // namespace relay
