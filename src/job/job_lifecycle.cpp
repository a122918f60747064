// The life of one job: start, download and checks, build, result files, upload, finish, clean-up.
#include "job/job_lifecycle.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/folder_tree.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text_file.h"
#include "compile/build_confinement.h"
#include "compile/diagnostics.h"
#include "guard/path_rules.h"
#include "guard/zip_check.h"
#include "job/worker.h"
#include "net/api.h"
#include "net/http.h"
#include "zip/zip_archive.h"

namespace relay {

namespace {

constexpr int64_t kDefaultMaxBytes = 209715200;  // 200 MB
constexpr int64_t kDefaultBudgetMinutes = 10;
constexpr int kTransferTimeoutMs = 600000;
constexpr int kAttempts = 3;
const char* const kSizeLimitLine =
    "error: The compiled output is larger than the 200 MB result limit; only build.log was returned.";

bool IsUtf8ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Stops the heartbeat and removes the job folder however the job ends; neither reports a failure.
class TJobCleanup {
public:
  TJobCleanup(std::unique_ptr<THeartbeat> heartbeat, std::string jobDir, bool keep)
      : FHeartbeat(std::move(heartbeat)), FJobDir(std::move(jobDir)), FKeep(keep) {}
  ~TJobCleanup() {
    FHeartbeat->Stop();
    FHeartbeat.reset();
    if (!FKeep) DeleteFolder(FJobDir);
  }
  TJobCleanup(const TJobCleanup&) = delete;
  TJobCleanup& operator=(const TJobCleanup&) = delete;

private:
  std::unique_ptr<THeartbeat> FHeartbeat;
  std::string FJobDir;
  bool FKeep;
};

}  // namespace

std::string JobFolderName(const std::string& id) {
  // Eight characters, not bytes: a name never ends in half a character.
  size_t end = 0;
  for (int count = 0; end < id.size() && count < 8; ++count) {
    ++end;
    while (end < id.size() && IsUtf8ContinuationByte(id[end])) ++end;
  }
  return id.substr(0, end);
}

bool IsPlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows drops trailing dots and blanks from a path's last name, so "..." or "x " would
  // name the jobs folder itself or another folder than the one shown.
  if (name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\\' || c == '/' || c == ':' || (static_cast<unsigned char>(c) < 32);
  });
}

std::string JobCallPath(const std::string& id, const std::string& call) {
  // The id is the service's own text; written as one escaped segment it can only ever name
  // this job, never another path of the service.
  static const char kHex[] = "0123456789ABCDEF";
  std::string segment;
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      segment += c;
    } else {
      segment += '%';
      segment += kHex[b >> 4];
      segment += kHex[b & 15];
    }
  }
  return "/relay/jobs/" + segment + "/" + call;
}

int64_t BuildTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  // Bounded so that a absurd budget from the service cannot overflow the arithmetic.
  budgetMinutes = std::clamp<int64_t>(budgetMinutes, -1000000000, 1000000000);
  return std::max<int64_t>(startMs + budgetMinutes * 60000 - nowMs - 20000, 5000);
}

std::string ResultJsonText(const TBuildSummary& summary) {
  return JsonObject({JsonPair("exit_code", JsonInt(summary.ExitCode)),
                     JsonPair("error_count", JsonInt(summary.ErrorCount)),
                     JsonPair("warning_count", JsonInt(summary.WarningCount)),
                     JsonPair("duration_ms", JsonInt(summary.DurationMs)),
                     JsonPair("compiler", JsonQuote(summary.Compiler)),
                     JsonPair("compiler_version", JsonQuote(summary.CompilerVersion)),
                     JsonPair("timed_out", JsonBool(summary.TimedOut))});
}

std::string FinishBodyText(const TBuildSummary& summary, const TStringList& lines) {
  return JsonObject({JsonPair("exit_code", JsonInt(summary.ExitCode)),
                     JsonPair("error_count", JsonInt(summary.ErrorCount)),
                     JsonPair("warning_count", JsonInt(summary.WarningCount)),
                     JsonPair("duration_ms", JsonInt(summary.DurationMs)),
                     JsonPair("lines", JsonStringArray(lines))});
}

std::string JobSummaryText(const std::string& status, const TBuildSummary& summary) {
  std::string seconds = Format("%.1f", static_cast<double>(summary.DurationMs) / 1000.0);
  size_t dot = seconds.find('.');
  if (dot != std::string::npos) seconds.replace(dot, 1, LocaleDecimalSeparator());
  return Format("%s: %d error(s), %d warning(s), %s s", status.c_str(), summary.ErrorCount, summary.WarningCount,
                seconds.c_str());
}

void AddFolderEntries(const std::string& folder, const std::string& prefix, TStringList& files, TStringList& names) {
  TStringList listed;
  ListFiles(folder, listed);
  const std::string base = IncludeTrailingDelim(folder);
  for (const std::string& path : listed) {
    std::string below = StartsWith(path, base) ? path.substr(base.size()) : ExtractFileName(path);
    files.push_back(path);
    names.push_back(prefix + ReplaceChar(below, PathDelim(), '/'));
  }
}

// The job's request as the build driver takes it, with this machine's safety settings.
TBuildRequest BuildRequestFor(const TJValue& request, const TRelayOptions& opts) {
  TBuildRequest r;
  r.ProjectFile = request.Str("project_file", "");
  r.Platform = request.Str("platform", "");
  r.Config = request.Str("config", "");
  r.AllowBuildEvents = request.Bool("allow_build_events", false) && opts.AllowBuildEvents;
  r.ScanSources = opts.ScanSources;
  r.Confine = opts.ConfineBuilds;
  r.AllowRead = SplitFolderList(opts.AllowRead);
  r.SettingsFolder = ExtractFileDir(FullPath(opts.ConfigFile));
  return r;
}

void TRelayWorker::HandleJob(const TJValue& job) {
  const std::string id = job.Str("id", "");
  const std::string kind = job.Str("kind", "");
  const TJValue* request = job.Obj("request");
  const std::string folderName = JobFolderName(id);
  if (kind != "compile" || request == nullptr || !IsPlainFolderName(folderName)) {
    LogFmt("Ignoring a job of kind \"%s\".", kind.c_str());
    return;
  }

  TBuildRequest buildRequest = BuildRequestFor(*request, FOpts);
  LogFmt("Job %s: %s, %s %s", folderName.c_str(), buildRequest.ProjectFile.c_str(), buildRequest.Platform.c_str(),
         buildRequest.Config.c_str());

  std::string uploadUrl;
  int64_t maxBytes = kDefaultMaxBytes;
  int64_t budgetMinutes = request->Int("timeout_minutes", kDefaultBudgetMinutes);
  try {
    std::unique_ptr<TJValue> reply;
    int status = Post(JobCallPath(id, "start"), "{}", reply);
    if (status != 200) {
      LogFmt("  not started: %s", ApiErrorText(status, reply.get()).c_str());
      return;
    }
    if (reply) {
      uploadUrl = reply->Str("result_upload_url", "");
      maxBytes = reply->Int("max_bytes", kDefaultMaxBytes);
      budgetMinutes = reply->Int("timeout_minutes", budgetMinutes);
    }
  } catch (const std::exception& e) {
    LogFmt("  could not start the job: %s", e.what());
    return;
  }

  const int64_t start = NowMs();
  TStringList lines;
  // The folder root made absolute: the compilers run in the project's folder and are given
  // the output folders by path, so a relative root would point them somewhere else.
  const std::string jobDir = IncludeTrailingDelim(FullPath(FOpts.WorkDir)) + folderName;
  TJobCleanup cleanup(std::make_unique<THeartbeat>(FOpts.Server, FOpts.Token, FHello), jobDir, FOpts.KeepJobs);
  auto pause = [this](int64_t ms) {
    if (FSleep)
      FSleep(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };

  const std::string srcDir = JoinPath(jobDir, "src");
  const std::string inputZip = JoinPath(jobDir, "input.zip");
  const std::string logPath = JoinPath(jobDir, "build.log");
  const std::string resultJson = JoinPath(jobDir, "result.json");
  const std::string resultZip = JoinPath(jobDir, "result.zip");
  const std::string outDir = JoinPath(jobDir, "out");
  TBuildSummary summary;

  try {
    DeleteFolder(jobDir);
    if (!ForceDirectories(srcDir)) throw ERelayError(Format("Cannot create the folder %s.", srcDir.c_str()));

    THttpResponse download =
        TRelayHttp(kTransferTimeoutMs).Send("GET", job.Str("input_zip_url", ""), {}, "", "", inputZip);
    if (download.Status != 200)
      throw ERelayError(Format("Downloading the project zip failed (HTTP %d).", download.Status));

    TStringList entryNames;
    ZipEntryNames(inputZip, entryNames);
    std::string refusal;
    if (!CheckZipEntries(entryNames, refusal)) throw ERelayError(refusal);
    ZipExtractAll(inputZip, srcDir);
    DeleteFileAt(inputZip);

    buildRequest.TimeoutMs = BuildTimeLimitMs(start, budgetMinutes, NowMs());
    BuildJob(summary, FCompilers, jobDir, buildRequest, lines);
  } catch (const std::exception& e) {
    summary.ExitCode = 1;
    summary.ErrorCount += 1;
    std::string line = "error: " + HideLocalPaths(e.what(), jobDir);
    lines.push_back(line);
    WriteTextLines(logPath, {line}, TTextEncoding::Ansi);
  }

  if (summary.DurationMs == 0) summary.DurationMs = NowMs() - start;
  WriteFileBytes(resultJson, Utf8ToAnsi(ResultJsonText(summary) + "\r\n"));
  if (!FileExists(logPath)) WriteFileBytes(logPath, "");

  TStringList files = {logPath, resultJson};
  TStringList names = {"build.log", "result.json"};
  if (DirectoryExists(outDir)) AddFolderEntries(outDir, "output/", files, names);
  ZipCreate(resultZip, files, names);

  if (FileSizeOf(resultZip) > maxBytes) {
    lines.push_back(kSizeLimitLine);
    summary.ErrorCount += 1;
    DeleteFileAt(resultZip);
    files.resize(2);
    names.resize(2);
    ZipCreate(resultZip, files, names);
  }

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      THttpResponse put = TRelayHttp(kTransferTimeoutMs)
                              .Send("PUT", uploadUrl, {"Content-Type: application/zip"}, "", resultZip, "");
      if (put.Status >= 200 && put.Status <= 299) break;
      LogFmt("  upload failed: HTTP %d", put.Status);
    } catch (const std::exception& e) {
      LogFmt("  upload failed: %s", e.what());
    }
    pause(attempt * 2000);
  }

  const std::string finishBody = FinishBodyText(summary, lines);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      std::unique_ptr<TJValue> reply;
      int status = Post(JobCallPath(id, "finish"), finishBody, reply);
      if (status == 200) {
        LogFmt("  %s", JobSummaryText(reply ? reply->Str("status", "") : "", summary).c_str());
        break;
      }
      LogFmt("  finish failed: %s", ApiErrorText(status, reply.get()).c_str());
      if (status >= 400 && status <= 499) break;
    } catch (const std::exception& e) {
      LogFmt("  finish failed: %s", e.what());
    }
    pause(attempt * 2000);
  }
}

}  // namespace relay
