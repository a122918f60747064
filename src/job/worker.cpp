// The worker's hello and poll loop, and the removal of job folders left by earlier runs.
#include "job/worker.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/clock.h"
#include "base/constants.h"
#include "base/errors.h"
#include "compile/job_folder.h"
#include "job/handle_job.h"
#include "job/pending_finish.h"
#include "net/relay_service.h"
#include "os/files.h"
#include "os/folder_lock.h"
#include "os/folder_tree.h"
#include "os/free_memory.h"
#include "os/log.h"
#include "os/paths.h"
#include "os/stop_request.h"

namespace relay {

namespace {

constexpr int64_t kRefusedPollWaitMs = 60000;
// A poll cycle that brings no job lasts at least this long.
constexpr int64_t kMinPollCycleMs = 2000;
// With --once, the job's report is tried this long before the run ends and leaves it kept.
constexpr int64_t kOnceReportPatienceMs = 15 * 60000;

}  // namespace

void CleanStaleJobs(const std::string& workDir) {
  for (const TDirEntry& entry : ListDirectory(workDir)) {
    if (!entry.IsDir) continue;
    const std::string folder = JoinPath(workDir, entry.Name);
    // A link is never followed, and a folder without the marker is not ours to remove: --work
    // may name a folder of the user's own.
    if (!entry.IsLink && IsJobFolderInTransit(entry.Name))
      DeleteFolder(folder);
    else if (!entry.IsLink && IsMarkedJobFolder(folder))
      RemoveJobFolder(folder);
    else
      NoteNotJobFolder(entry.Name);
  }
}

void NoteNotJobFolder(const std::string& name) {
  LogFmt("Note: %s in the job folder is not a job folder; it was left alone.", name.c_str());
}

TRelayWorker::TRelayWorker(const TRelayOptions& opts, const TCompilerSet& compilers, IRelayService& service)
    : FOpts(opts),
      FCompilers(compilers),
      FService(service),
      FHello(HelloBodyText(compilers)),
      FSleep(SleepUnlessStopped),
      FClock(NowMs),
      FReports(opts.WorkDir, service, [this] { return FClock(); }) {}

int TRelayWorker::Run() {
  // Whatever ends the run, the repeats held back by the log are counted in it.
  struct TRepeatCount {
    ~TRepeatCount() {
      try {
        LogEndRepeats();
      } catch (...) {
      }
    }
  } repeatCount;
  ForceDirectories(FOpts.WorkDir);
  // Two connectors on one jobs folder would remove each other's job folders.
  std::unique_ptr<TFolderLock> lock = TryLockFolder(FOpts.WorkDir);
  if (!lock)
    throw ERelayError(Format("Another connector is already using the job folder %s.", FOpts.WorkDir.c_str()));
  RecoverJournal(FOpts.WorkDir);
  CleanStaleJobs(FOpts.WorkDir);
  int result = Hello();
  if (result != kConnected) return result;
  Log("Waiting for compile jobs. Press Ctrl+C to stop.");
  FReports.SendDue();
  return PollLoop();
}

int TRelayWorker::Stopped() {
  Log("Stopped.");
  return 0;
}

int TRelayWorker::Hello() {
  for (int delay = kFirstRetryDelaySeconds;; delay = NextRetryDelay(delay)) {
    if (StopRequested()) return Stopped();
    int result = HelloOnce(delay);
    if (result != kGoOn) return result;
    FSleep(int64_t{delay} * 1000);
  }
}

int TRelayWorker::HelloOnce(int delay) {
  std::unique_ptr<TJValue> reply;
  try {
    int status = FService.Post("/relay/hello", FHello, reply);
    if (status == 200) {
      std::string name = reply ? reply->Str("relay_name", "") : std::string();
      LogFmt("Connected to relay \"%s\" at %s.", name.c_str(), FOpts.Server.c_str());
      return kConnected;
    }
    if (status == 401) {
      LogFmt(TLogLevel::Error, "The machine token was refused (%s). Copy the current machine token from the relay's page "
             "and run \"BrimtallowRelay setup\".",
             ApiErrorText(401, reply.get()).c_str());
      return 2;
    }
    LogFmt(TLogLevel::Warning, "Hello failed: %s. Retrying in %d s.", ApiErrorText(status, reply.get()).c_str(), delay);
  } catch (const std::exception& e) {
    if (StopRequested()) return Stopped();
    LogFmt(TLogLevel::Warning, "Cannot reach %s: %s Retrying in %d s.", FOpts.Server.c_str(), AsSentence(e.what()).c_str(), delay);
  }
  return kGoOn;
}

int TRelayWorker::PollLoop() {
  int delay = kFirstRetryDelaySeconds;
  for (;;) {
    if (StopRequested()) return Stopped();
    int result = PollOnce(delay);
    if (result != kGoOn) return result;
  }
}

// One poll and what follows it: the job, or the wait before the next poll.
int TRelayWorker::PollOnce(int& delay) {
  const int64_t began = FClock();
  std::unique_ptr<TJValue> reply;
  int64_t waitMs = int64_t{delay} * 1000;
  bool advanceDelay = true;
  try {
    int status = FService.Post("/relay/poll", "", reply);
    if (status == 200 && reply && reply->Kind == TJKind::jkObject) {
      delay = kFirstRetryDelaySeconds;
      // Between polls: what was kept and is due goes out, a bounded batch at a time.
      FReports.SendDue();
      return HandleOffer(reply->Obj("job"), began);
    }
    if (status == 401) {
      Log(TLogLevel::Error, "The machine token was refused; it was probably regenerated. Run \"BrimtallowRelay setup\".");
      return 2;
    }
    // A wait the service names (Retry-After with 429 or 503) is kept, up to a quarter of an hour.
    const int64_t asked = FService.RetryAfterMs();
    if ((status == 429 || status == 503) && asked >= 0) {
      waitMs = std::min(asked, TReportQueue::kMaxRetryAfterMs);
      advanceDelay = false;
      LogFmt("%s. The service asks for a pause; trying again in %lld s.", ApiErrorText(status, reply.get()).c_str(),
             static_cast<long long>((waitMs + 999) / 1000));
    } else if (status == 403 || status == 503) {
      // The service asks us to stay away for a while; this is not a failure to back off from.
      LogFmt("%s. Trying again in 60 s.", ApiErrorText(status, reply.get()).c_str());
      waitMs = kRefusedPollWaitMs;
      advanceDelay = false;
    } else if (status == 200) {
      // A proxy's login page or a cut-off reply: answered at once, so it must not be polled at once.
      LogFmt(TLogLevel::Warning, "Poll failed: the reply is not JSON. Retrying in %d s.", delay);
    } else {
      LogFmt(TLogLevel::Warning, "Poll failed: %s. Retrying in %d s.", ApiErrorText(status, reply.get()).c_str(), delay);
    }
  } catch (const std::exception& e) {
    if (StopRequested()) return Stopped();
    LogFmt(TLogLevel::Warning, "Poll failed: %s Retrying in %d s.", AsSentence(e.what()).c_str(), delay);
  }
  FSleep(waitMs);
  if (advanceDelay) delay = NextRetryDelay(delay);
  return kGoOn;
}

int TRelayWorker::HandleOffer(const TJValue* job, int64_t pollBeganMs) {
  bool handled = job != nullptr && HandleJob(*job, TJobContext{FOpts, FCompilers, FService, FHello, FSleep, &FReports});
  // A job's buffers are gone by now; the heap gives their pages back while the worker idles.
  // Its report, when not delivered, is in FReports already.
  if (handled) ReleaseFreeMemory();
  if (StopRequested()) return Stopped();
  if (job != nullptr && FOpts.Once) return FinishOnce();
  // An empty poll that came back quickly, an ignored job or a refused start would otherwise
  // be followed by the next poll at once, as fast as the service answers.
  if (!handled) {
    int64_t left = pollBeganMs + kMinPollCycleMs - FClock();
    if (left > 0) FSleep(left);
  }
  return kGoOn;
}

// With --once no poll follows the job: its report, when kept, is tried here for a while with
// the usual pauses, and what is still not delivered stays kept for the next start.
int TRelayWorker::FinishOnce() {
  const int64_t until = FClock() + kOnceReportPatienceMs;
  for (FReports.SendDue(); FReports.HasWaiting(); FReports.SendDue()) {
    const int64_t wait = FReports.NextDueInMs();
    if (FClock() + wait > until) break;
    FSleep(wait);
    if (StopRequested()) return Stopped();
  }
  return 0;
}

int NextRetryDelay(int delaySeconds) {
  constexpr int kDelayCapSeconds = 60;
  return delaySeconds < kDelayCapSeconds ? delaySeconds * 2 : delaySeconds;
}

namespace {

std::string DelphiJson(const TDelphiInstall& d) {
  return JsonObject({
      JsonPair("version", JsonQuote(d.Version)),
      JsonPair("product", JsonQuote(d.Product)),
      JsonPair("bds", JsonQuote(d.BdsVersion)),
      JsonPair("platforms", JsonStringArray(d.Platforms)),
      JsonPair("msbuild", JsonBool(!d.MsBuild.empty())),
  });
}

std::string FpcJson(const TFpcInstall& fpc) {
  return JsonObject({
      JsonPair("version", JsonQuote(fpc.Version)),
      JsonPair("platforms", JsonStringArray({fpc.Platform})),
      JsonPair("mode", JsonQuote("delphi")),
  });
}

}  // namespace

std::string CompilerInfoJson(const TCompilerSet& compilers) {
  TStringList installations;
  for (int i = 0; i < compilers.DelphiCount(); ++i) installations.push_back(DelphiJson(compilers.DelphiAt(i)));
  TStringList members = {JsonPair("delphi", JsonArray(installations)), JsonPair("os", JsonQuote(OsDescription()))};
  if (compilers.Fpc() != nullptr) members.push_back(JsonPair("fpc", FpcJson(*compilers.Fpc())));
  return JsonObject(members);
}

std::string HelloBodyText(const TCompilerSet& compilers) {
  return JsonObject({JsonPair("connector_version", JsonQuote(kConnectorVersion)),
                     JsonPair("compiler_info", CompilerInfoJson(compilers))});
}

}  // namespace relay
