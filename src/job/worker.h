// Run mode's worker: hello and the poll loop that hands each job on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/options.h"
#include "job/pending_finish.h"
#include "net/json.h"
#include "net/relay_service.h"
#include "toolchains/compiler_set.h"

namespace relay {

// The pauses between attempts at the service, in seconds: 2 first, then doubled until they
// reach a minute, so the longest is 64.
inline constexpr int kFirstRetryDelaySeconds = 2;
int NextRetryDelay(int delaySeconds);

// What the hello (and every heartbeat) tells the service about this connector: the compilers
// found, as compact JSON with its members in a fixed order, and the whole body
// {"connector_version":...,"compiler_info":...}.
std::string CompilerInfoJson(const TCompilerSet& compilers);
std::string HelloBodyText(const TCompilerSet& compilers);

// Removes the job folders left in the jobs folder by earlier runs: only folders that hold the
// connector's marker. Any other folder is left alone with NoteNotJobFolder's line.
void CleanStaleJobs(const std::string& workDir);
// Logs "Note: %s in the job folder is not a job folder; it was left alone." for the folder name.
void NoteNotJobFolder(const std::string& name);

class TRelayWorker {
public:
  // How the worker waits between attempts, and its clock; tests replace them so the pauses
  // cost nothing. The default wait ends early when a stop is asked for.
  using TSleep = std::function<void(int64_t ms)>;
  using TClock = std::function<int64_t()>;
  // Everything goes through service, which must outlive the worker.
  TRelayWorker(const TRelayOptions& opts, const TCompilerSet& compilers, IRelayService& service);
  // 0 after one job with Once, or once a stop was asked for ("Stopped." logged once); 2 when
  // the service refused the token. Raises ERelayError "Another connector is already using the
  // job folder %s." when another process holds the jobs folder. Before anything else (after
  // the lock) the journal of an earlier run is recovered: its unfinished jobs become kept
  // reports, then stale job folders go.
  int Run();
  void SetSleep(TSleep sleep) { FSleep = std::move(sleep); }
  void SetClock(TClock clock) { FClock = std::move(clock); }
  const std::string& HelloBody() const { return FHello; }

private:
  // Outcomes of one hello or poll beyond its own: go on, connected, or end the run with a result.
  static constexpr int kGoOn = -1;
  static constexpr int kConnected = -2;
  int Hello();
  int HelloOnce(int delay);
  int PollLoop();
  int PollOnce(int& delay);
  int HandleOffer(const TJValue* job, int64_t pollBeganMs);
  int FinishOnce();
  int Stopped();

  TRelayOptions FOpts;
  const TCompilerSet& FCompilers;
  IRelayService& FService;
  std::string FHello;
  TSleep FSleep;
  TClock FClock;
  TReportQueue FReports;
};

}  // namespace relay
