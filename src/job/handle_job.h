// One job's life, from the offer in a poll reply to its finish: start, fetch the project,
// build it, pack and upload the result, report, clean up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/text.h"
#include "compile/build_driver.h"
#include "config/options.h"
#include "net/json.h"
#include "net/relay_service.h"
#include "os/folder_tree.h"
#include "toolchains/compiler_set.h"

namespace relay {

// The service path of one job call ("start" or "finish"), the id written as one path segment.
std::string JobCallPath(const std::string& id, const std::string& call);
// What is left of the job's budget for the compiler, keeping 20 s for packing, upload and
// finish; never less than 5 s.
int64_t BuildTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs);
// What is left of the job's budget for a download or upload; never less than a minute.
int64_t TransferTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs);

// result.json's one line (without its line break) and the finish body.
std::string ResultJsonText(const TBuildSummary& summary);
std::string FinishBodyText(const TBuildSummary& summary, const TStringList& lines);
// "<status>: 2 error(s), 1 warning(s), 3.4 s" with the locale's decimal separator.
std::string JobSummaryText(const std::string& status, const TBuildSummary& summary);

// What a build left in its output folder, as it goes into the result. Files are names below
// the job folder (read through the job folder held since before the build); Names their
// entries, "output/" and the path below the output folder, in ListFiles' order, without what a
// failed link left; Bytes what the files state they hold together. LeftOut holds the entry
// names of what is no regular file (the output folder itself as "output" when it is none).
struct TOutputEntries {
  TStringList Files;
  TStringList Names;
  uint64_t Bytes = 0;
  TStringList LeftOut;
};
TOutputEntries ListOutputEntries(const THeldFolder& job);

// The most a job's output may state it holds; more is never packed.
inline constexpr uint64_t kMaxOutputBytes = uint64_t{4} << 30;

class TReportQueue;

// What a job needs from the worker that runs it.
struct TJobContext {
  const TRelayOptions& Opts;
  const TCompilerSet& Compilers;
  IRelayService& Service;
  std::string Hello;                    // the heartbeat repeats it while the job runs
  std::function<void(int64_t)> Pause;  // the waits between attempts
  TReportQueue* Reports = nullptr;      // takes a finish its first attempt did not deliver
};

// Handles one job object of a poll reply; true when the job was started (and so built and
// reported), false when it was ignored or its start refused. The job is in the journal from
// before its start request until the service has its report. Everything that goes wrong once
// the job is started becomes an "error:" line of its finish, which is tried once and then left
// to Reports (and the jobs folder). Nothing is raised, except by a failing log write. A stop
// asked for meanwhile ends the download or the build at once; the upload and the finish then
// get kStoppedJobGraceMs from the stop, and what is not delivered by then waits for the next
// start.
bool HandleJob(const TJValue& job, const TJobContext& context);

}  // namespace relay
