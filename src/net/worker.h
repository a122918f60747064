// Run mode's worker: hello, the poll loop, and the life of each job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compilers/compiler_set.h"
#include "config/options.h"
#include "net/api.h"
#include "net/json.h"

namespace relay {

// Removes a folder tree; links are removed themselves, never followed. Reports nothing.
void DeleteFolder(const std::string& folder);
// Removes the leftover job folders (eight characters of 0-9 a-f) in the jobs folder.
void CleanStaleJobs(const std::string& workDir);

class TRelayWorker {
public:
  // How the worker waits between attempts; tests replace it so the pauses cost nothing.
  using TSleep = std::function<void(int64_t ms)>;

  TRelayWorker(const TRelayOptions& opts, const TCompilerSet& compilers);
  // 0 after one job with Once; 2 when the service refused the token; otherwise never returns.
  int Run();
  void SetSleep(TSleep sleep) { FSleep = std::move(sleep); }

private:
  int Hello();
  void HandleJob(const TJValue& job);

  TRelayOptions FOpts;
  const TCompilerSet& FCompilers;
  TRelayApi FApi;
  std::string FHello;
  TSleep FSleep;
};

}  // namespace relay
