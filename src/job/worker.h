// Run mode's worker: hello and the poll loop that hands each job on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compilers/compiler_set.h"
#include "config/options.h"
#include "net/json.h"
#include "net/relay_service.h"

namespace relay {

// Removes the leftover job folders (eight characters of 0-9 a-f) in the jobs folder.
void CleanStaleJobs(const std::string& workDir);

class TRelayWorker {
public:
  // How the worker waits between attempts; tests replace it so the pauses cost nothing.
  using TSleep = std::function<void(int64_t ms)>;
  // Everything goes through service, which must outlive the worker.
  TRelayWorker(const TRelayOptions& opts, const TCompilerSet& compilers, IRelayService& service);
  // 0 after one job with Once; 2 when the service refused the token; otherwise never returns.
  int Run();
  void SetSleep(TSleep sleep) { FSleep = std::move(sleep); }
  const std::string& HelloBody() const { return FHello; }

private:
  int Hello();
  int PollLoop();

  TRelayOptions FOpts;
  const TCompilerSet& FCompilers;
  IRelayService& FService;
  std::string FHello;
  TSleep FSleep;
};

}  // namespace relay
