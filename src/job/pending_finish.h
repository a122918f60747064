// The job journal: a record of every job kept in the jobs folder from before its start until
// the service has its report, so that neither an outage, a restart nor the connector's death
// (kill -9, a crash, a power cut) loses a started job's report; and the sending of the kept
// reports between polls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/relay_service.h"

namespace relay {

struct TPendingFinish {
  std::string File;      // where it is kept; empty when it could not be written
  std::string Path;      // the service call
  std::string Body;      // the finish body, JSON
  std::string Job;       // the job folder name, for the log
  int64_t KeptAtMs = 0;  // when it was first kept (UnixNowMs): reports age across restarts
  // When it could not be written: the job's start record, still there in its place, which
  // goes with the report so that the next start does not report the job once more.
  std::string StartRecord = {};
};

// The one line of a job the connector stopped before it finished, found at the next start.
inline constexpr const char* kStoppedBeforeFinishLine = "error: The connector stopped before the job finished.";

// Writes the start record of a job about to be started (its folder name, finish address and
// start time), flushed to the disk with its folder, before the start request goes out; returns
// its file. A record that cannot be written is logged and "" returned: the job then goes ahead
// and is reported from memory only.
std::string KeepStartRecord(const std::string& workDir, const std::string& jobId, const std::string& finishPath);
// Removes a start record whose job did not start.
void DropStartRecord(const std::string& file);
// Removes what is on disk of a report that is done with: delivered, refused or given up.
void DropFinish(const TPendingFinish& finish);
// Writes the report over the job's start record before its first attempt, flushed as above.
// When it cannot be written (a full disk), makeRoom, when given, frees what it can and the write
// is tried once more. A report that still cannot be written is returned all the same, and is
// then only tried from memory.
TPendingFinish KeepPendingFinish(const std::string& workDir, const std::string& jobId, const std::string& path,
                                 const std::string& body, const std::function<void()>& makeRoom = nullptr);

// At start-up, before any job folder is removed: removes the leftovers of interrupted writes,
// renames what cannot be read or parsed "*.bad" (one log line each), and turns the start
// record of every job started but not finished into the kept report of a failed job.
void RecoverJournal(const std::string& workDir);

// Every report kept in the jobs folder, oldest first. Start records are not reports; a file
// that cannot be read or parsed is renamed "*.bad" with one log line and never read again.
std::vector<TPendingFinish> LoadPendingFinishes(const std::string& workDir);

enum class TFinishResult { Delivered, Gone, Refused, Retry };

// One attempt. Delivered (2xx, whatever its body; status receives the reply's "status"), Gone
// (404 or 409: the service no longer knows the job) and Refused (any other 4xx but 401, 408
// and 429, logged "The service refused the report of job %s (HTTP %d); it is dropped.") remove
// the kept file; Gone and Retry are logged as "  finish failed: ...". retryAfterMs receives
// the wait the service asked for (-1 when none). Never raises.
TFinishResult TryFinish(IRelayService& service, const TPendingFinish& finish, std::string& status,
                        int64_t& retryAfterMs);
TFinishResult TryFinish(IRelayService& service, const TPendingFinish& finish, std::string& status);

// The kept reports of one worker and when each is tried next: between polls, oldest first, at
// most kReportsPerCycle at a time (and none begun once a batch has taken kBatchMs), each with
// the doubling pauses (or the service's Retry-After, up to 15 minutes) for at most 24 hours
// from when it was first kept, then dropped with a log line. Nothing is sent once a stop was
// asked for.
class TReportQueue {
public:
  static constexpr int kReportsPerCycle = 20;
  // No further report of a batch is begun once it has taken this long.
  static constexpr int64_t kBatchMs = 10000;
  static constexpr int64_t kMaxRetryAfterMs = 15 * 60000;
  static constexpr int64_t kReportLifetimeMs = 24 * 3600000LL;
  using TClock = std::function<int64_t()>;

  // clock is the worker's steady clock; the reports' ages come from the wall clock. The jobs
  // folder is listed once, at the first SendDue; the reports of later jobs come through Add.
  TReportQueue(std::string workDir, IRelayService& service, TClock clock);
  // What is logged when a report is delivered, with the reply's status.
  using TOnDelivered = std::function<void(const std::string& status)>;
  // A job's report after its first attempt (retryAfterMs as TryFinish gave it); one that could
  // not be kept on disk is tried from memory. onDelivered logs its delivery.
  void Add(const TPendingFinish& finish, int64_t retryAfterMs, TOnDelivered onDelivered);
  // Sends the reports that are due, at most kReportsPerCycle; returns how many were tried.
  int SendDue();
  // Whether a report is waiting for a later attempt, and how long until the first is due.
  bool HasWaiting() const { return !FKept.empty(); }
  int64_t NextDueInMs() const;

private:
  struct TKept {
    TPendingFinish Finish;
    int64_t DueMs = 0;
    int DelaySeconds = 0;
    int64_t GiveUpMs = 0;
    TOnDelivered OnDelivered;  // none: the general line
  };
  TKept Fresh(const TPendingFinish& finish) const;
  void List();
  // One attempt; false when the report is done with (delivered, gone, refused or too old).
  bool Attempt(TKept& kept);
  void Reschedule(TKept& kept, int64_t retryAfterMs);

  std::string FWorkDir;
  IRelayService& FService;
  TClock FClock;
  bool FListed = false;
  std::vector<TKept> FKept;  // oldest first
};

}  // namespace relay
