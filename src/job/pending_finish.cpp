// Finish reports kept in the jobs folder until the service has them.
#include "job/pending_finish.h"

#include <algorithm>
#include <exception>

#include "base/text.h"
#include "compile/job_folder.h"
#include "config/token_protect.h"
#include "net/relay_service.h"
#include "os/files.h"
#include "os/log.h"
#include "os/paths.h"

namespace relay {

namespace {

constexpr std::string_view kPrefix = "finish-";
constexpr std::string_view kSuffix = ".pending";
// A job id is the service's text; in hex it is a safe file name whatever it holds.
constexpr size_t kMaxIdBytesInName = 48;

bool IsPendingName(const std::string& name) {
  return name.size() > kPrefix.size() + kSuffix.size() && StartsWith(name, kPrefix) && EndsWith(name, kSuffix);
}

}  // namespace

TPendingFinish KeepPendingFinish(const std::string& workDir, const std::string& jobId, const std::string& path,
                                 const std::string& body) {
  TPendingFinish finish{"", path, body, JobFolderName(jobId)};
  const std::string hexId = BytesToHex(std::string_view(jobId).substr(0, kMaxIdBytesInName));
  const std::string file = JoinPath(workDir, std::string(kPrefix) + hexId + std::string(kSuffix));
  try {
    // The first line names the job and the call, the rest is the body as it is sent.
    WriteFileAtomic(file, finish.Job + "\n" + path + "\n" + body);
    finish.File = file;
  } catch (const std::exception& e) {
    Log(TLogLevel::Warning, "  The finish report could not be kept on disk: " + std::string(e.what()));
  }
  return finish;
}

std::vector<TPendingFinish> LoadPendingFinishes(const std::string& workDir, bool& unreadableLeft) {
  unreadableLeft = false;
  std::vector<TPendingFinish> found;
  for (const TDirEntry& entry : ListDirectory(workDir)) {
    if (entry.IsDir || entry.IsLink || !IsPendingName(entry.Name)) continue;
    const std::string file = JoinPath(workDir, entry.Name);
    try {
      std::string text = ReadFileBytes(file);
      size_t first = text.find('\n');
      size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
      if (second == std::string::npos) continue;
      found.push_back({file, text.substr(first + 1, second - first - 1), text.substr(second + 1), text.substr(0, first)});
    } catch (const std::exception&) {
      unreadableLeft = true;  // it stays for a later try
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.File < b.File; });
  return found;
}

std::vector<TPendingFinish> LoadPendingFinishes(const std::string& workDir) {
  bool unreadableLeft = false;
  return LoadPendingFinishes(workDir, unreadableLeft);
}

TFinishResult TryFinish(IRelayService& service, const TPendingFinish& finish, std::string& status) {
  TFinishResult result = TFinishResult::Retry;
  try {
    std::unique_ptr<TJValue> reply;
    int code = service.Post(finish.Path, finish.Body, reply);
    if (code >= 200 && code <= 299) {
      status = reply ? reply->Str("status", "") : "";
      result = TFinishResult::Delivered;
    } else {
      LogFmt(TLogLevel::Warning, "  finish failed: %s", ApiErrorText(code, reply.get()).c_str());
      if (code == 404 || code == 409) result = TFinishResult::Gone;
    }
  } catch (const std::exception& e) {
    LogFmt(TLogLevel::Warning, "  finish failed: %s", e.what());
  }
  if (result != TFinishResult::Retry && !finish.File.empty()) DeleteFileAt(finish.File);
  return result;
}

}  // namespace relay
