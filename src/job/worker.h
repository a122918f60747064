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

// Removes the leftover job folders (eight characters of 0-9 a-f) in the jobs folder.
void CleanStaleJobs(const std::string& workDir);

class TRelayWorker {
public:
  // How the worker waits between attempts; tests replace it so the pauses cost nothing.
  using TSleep = std::function<void(int64_t ms)>;
  // How hello and poll reach the service (TRelayApi::Post by default); tests replace it to
  // answer with scripted statuses and failures.
  using TPost = std::function<int(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& json)>;

  TRelayWorker(const TRelayOptions& opts, const TCompilerSet& compilers);
  // 0 after one job with Once; 2 when the service refused the token; otherwise never returns.
  int Run();
  void SetSleep(TSleep sleep) { FSleep = std::move(sleep); }
  void SetPost(TPost post) { FPost = std::move(post); }
  const std::string& HelloBody() const { return FHello; }

private:
  int Hello();
  int PollLoop();
  int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& json);
  void HandleJob(const TJValue& job);

  TRelayOptions FOpts;
  const TCompilerSet& FCompilers;
  TRelayApi FApi;
  std::string FHello;
  TSleep FSleep;
  TPost FPost;
};

}  // namespace relay
