// Finish reports kept on disk until the service has them, so that neither an outage nor a
// restart of the connector loses a job's report.
#pragma once

#include <string>
#include <vector>

#include "net/relay_service.h"

namespace relay {

struct TPendingFinish {
  std::string File;  // where it is kept; empty when it could not be written
  std::string Path;  // the service call
  std::string Body;  // the finish body, JSON
  std::string Job;   // the job folder name, for the log
};

// Writes the report into the jobs folder before its first attempt. A report that cannot be
// written (a full disk) is still returned, and is then only tried from memory.
TPendingFinish KeepPendingFinish(const std::string& workDir, const std::string& jobId, const std::string& path,
                                 const std::string& body);
// Every report kept in the jobs folder, oldest name first; unreadable ones are skipped, and
// unreadableLeft tells whether there were any.
std::vector<TPendingFinish> LoadPendingFinishes(const std::string& workDir, bool& unreadableLeft);
std::vector<TPendingFinish> LoadPendingFinishes(const std::string& workDir);

enum class TFinishResult { Delivered, Gone, Retry };

// One attempt. Delivered (2xx; status receives the reply's "status") and Gone (404 or 409:
// the service no longer knows the job) remove the kept file; Gone and Retry are logged as
// "  finish failed: ...". Never raises.
TFinishResult TryFinish(IRelayService& service, const TPendingFinish& finish, std::string& status);

}  // namespace relay
