// The pieces of one job's life that stand on their own: names, budgets, retry pauses and the texts sent back.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"
#include "compile/build_driver.h"

namespace relay {

// The job folder's name: the first eight characters of the job id (all of it when shorter).
std::string JobFolderName(const std::string& id);
// Whether a name can be one plain folder inside the jobs folder: not empty, not "." or "..",
// without "\", "/", ":" or control characters, and not ending in a dot or a blank.
bool IsPlainFolderName(const std::string& name);
// The service path of one job call ("start" or "finish"), the id written as one path segment.
std::string JobCallPath(const std::string& id, const std::string& call);
// What is left of the job's budget for the compiler, keeping 20 s for packing, upload and
// finish; never less than 5 s.
int64_t BuildTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs);
// What is left of the job's budget for a download or upload; never less than a minute.
int64_t TransferTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs);

// The pauses between attempts at the service, in seconds: 2 first, then doubled until they
// reach a minute, so the longest is 64.
inline constexpr int kFirstRetryDelaySeconds = 2;
int NextRetryDelay(int delaySeconds);

// result.json's one line (without its line break) and the finish body.
std::string ResultJsonText(const TBuildSummary& summary);
std::string FinishBodyText(const TBuildSummary& summary, const TStringList& lines);
// "<status>: 2 error(s), 1 warning(s), 3.4 s" with the locale's decimal separator.
std::string JobSummaryText(const std::string& status, const TBuildSummary& summary);

// Appends every file below folder (ListFiles order) to files, and its entry name (prefix,
// then its path below folder with "/" between folders) to names.
void AddFolderEntries(const std::string& folder, const std::string& prefix, TStringList& files, TStringList& names);

}  // namespace relay
