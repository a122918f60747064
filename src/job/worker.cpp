// The worker's hello and poll loop, and the removal of job folders left by earlier runs.
#include "job/worker.h"

#include <chrono>
#include <exception>
#include <thread>

#include "base/files.h"
#include "base/free_memory.h"
#include "base/folder_tree.h"
#include "base/link_info.h"
#include "base/log.h"
#include "base/paths.h"
#include "job/handle_job.h"
#include "job/hello_body.h"

namespace relay {

namespace {

constexpr int64_t kRefusedPollWaitMs = 60000;
constexpr int kFirstDelaySeconds = 2;
// Doubling stops once the delay reaches 60, so the longest pause is 64 seconds.
constexpr int kDelayCapSeconds = 60;

int NextDelay(int delay) { return delay < kDelayCapSeconds ? delay * 2 : delay; }

bool IsJobFolderName(const std::string& name) {
  if (name.size() != 8) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void SleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void CleanStaleJobs(const std::string& workDir) {
  for (const TDirEntry& entry : ListDirectory(workDir))
    if (entry.IsDir && IsJobFolderName(entry.Name)) DeleteFolder(JoinPath(workDir, entry.Name));
}

TRelayWorker::TRelayWorker(const TRelayOptions& opts, const TCompilerSet& compilers, IRelayService& service)
    : FOpts(opts), FCompilers(compilers), FService(service), FHello(HelloBodyText(compilers)), FSleep(SleepMs) {}

int TRelayWorker::Run() {
  ForceDirectories(FOpts.WorkDir);
  CleanStaleJobs(FOpts.WorkDir);
  int result = Hello();
  if (result != 0) return result;
  Log("Waiting for compile jobs. Press Ctrl+C to stop.");
  return PollLoop();
}

int TRelayWorker::Hello() {
  int delay = kFirstDelaySeconds;
  for (;;) {
    std::unique_ptr<TJValue> reply;
    try {
      int status = FService.Post("/relay/hello", FHello, reply);
      if (status == 200) {
        std::string name = reply ? reply->Str("relay_name", "") : std::string();
        LogFmt("Connected to relay \"%s\" at %s.", name.c_str(), FOpts.Server.c_str());
        return 0;
      }
      if (status == 401) {
        LogFmt("The machine token was refused (%s). Copy the current machine token from the relay's page "
               "and run \"BrimtallowRelay setup\".",
               ApiErrorText(401, reply.get()).c_str());
        return 2;
      }
      LogFmt("Hello failed: %s. Retrying in %d s.", ApiErrorText(status, reply.get()).c_str(), delay);
    } catch (const std::exception& e) {
      LogFmt("Cannot reach %s: %s Retrying in %d s.", FOpts.Server.c_str(), AsSentence(e.what()).c_str(), delay);
    }
    reply.reset();
    FSleep(int64_t{delay} * 1000);
    delay = NextDelay(delay);
  }
}

int TRelayWorker::PollLoop() {
  int delay = kFirstDelaySeconds;
  for (;;) {
    std::unique_ptr<TJValue> reply;
    int64_t waitMs = int64_t{delay} * 1000;
    bool advanceDelay = true;
    try {
      int status = FService.Post("/relay/poll", "", reply);
      if (status == 200) {
        delay = kFirstDelaySeconds;
        const TJValue* job = reply ? reply->Obj("job") : nullptr;
        if (job != nullptr) {
          HandleJob(*job, TJobContext{FOpts, FCompilers, FService, FHello, FSleep});
          ReleaseFreeMemory();
          if (FOpts.Once) return 0;
        }
        continue;
      }
      if (status == 401) {
        Log("The machine token was refused; it was probably regenerated. Run \"BrimtallowRelay setup\".");
        return 2;
      }
      if (status == 403 || status == 503) {
        // The service asks us to stay away for a while; this is not a failure to back off from.
        LogFmt("%s. Trying again in 60 s.", ApiErrorText(status, reply.get()).c_str());
        waitMs = kRefusedPollWaitMs;
        advanceDelay = false;
      } else {
        LogFmt("Poll failed: %s. Retrying in %d s.", ApiErrorText(status, reply.get()).c_str(), delay);
      }
    } catch (const std::exception& e) {
      LogFmt("Poll failed: %s Retrying in %d s.", AsSentence(e.what()).c_str(), delay);
    }
    reply.reset();
    FSleep(waitMs);
    if (advanceDelay) delay = NextDelay(delay);
  }
}

}  // namespace relay
