// One job through the worker with scripted service replies: ignoring, starting, the failure
// path, the result files, and the attempts and pauses of upload and finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "compile/job_folder.h"
#include "base/text.h"
#include "job/worker.h"
#include "net/http.h"
#include "net/json.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "os/text_file.h"
#include "support/scripted_service.h"
#include "support/test_support.h"
#include "zip/zip_archive.h"

namespace relay {
namespace {

using test::TempDir;

// A service that answers from a script: the poll hands out one job, start and finish answer
// with the statuses given (0: the call fails in transport). Transfers fail in transport.
struct TJobScript {
  std::string Job;
  // This answers a start call, and 0 throws before any reply is built, as a lost connection would.
  // Any value but 200 comes with the conflict body instead of StartReply.
  int StartStatus = 200;
  std::string StartReply = "{\"result_upload_url\":\"\",\"max_bytes\":1000000}";
  // One status per finish attempt, the last one repeating: {500, 409} answers 500, then 409 from
  // there on, and {503} answers every attempt with 503. The list must not be empty, since back()
  // is read once the attempts outrun it.
  std::vector<int> FinishStatuses = {200};
  TStringList Calls;
  TStringList FinishBodies;

  // The path is recorded before anything can throw, so calls that fail in transport show up in
  // Calls too. Clearing json first means that an unknown path gives a 404 without a body.
  int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& json) {
    Calls.push_back(path);
    json.reset();
    if (path == "/relay/hello") {
      json = ParseJson("{\"relay_name\":\"test\"}");
      return 200;
    }
    if (path == "/relay/poll") {
      // Job goes in as raw JSON text, which lets a test hand out jobs with missing members or
      // members of the wrong type.
      json = ParseJson("{\"job\":" + Job + "}");
      return 200;
    }
    if (EndsWith(path, "/start")) {
      if (StartStatus == 0) throw EHttpError("Sending the request failed: cannot connect (12029)");
      json = ParseJson(StartStatus == 200 ? StartReply : "{\"error\":\"conflict\",\"message\":\"Already started.\"}");
      return StartStatus;
    }
    if (EndsWith(path, "/finish")) {
      // Stored ahead of the throw below, so that the size of FinishBodies counts attempts,
      // answered or not.
      FinishBodies.push_back(body);
      size_t attempt = FinishBodies.size() - 1;
      int status = attempt < FinishStatuses.size() ? FinishStatuses[attempt] : FinishStatuses.back();
      if (status == 0) throw EHttpError("Waiting for the response failed: timed out (12002)");
      json = ParseJson(status == 200 ? "{\"status\":\"failed\"}" : "{\"error\":\"e\",\"message\":\"m\"}");
      return status;
    }
    return 404;
  }
};

class JobHandlingTest : public ::testing::Test {
protected:
  JobHandlingTest() {
    FOpts.Server = "http://127.0.0.1:9";
    FOpts.Token = "brt_m_test000000000000";
    FOpts.WorkDir = FRoot.File("jobs");
    FOpts.ScanSources = true;
    FOpts.Once = true;
  }

  // Runs the worker for one job; returns what it logged.
  std::string RunOnce() {
    // RunOnce resets neither FService nor FSleeps. Both gather across runs, so a test that loops
    // over cases must reset what it checks for each case.
    test::TScriptedService service;
    service.OnPost = [this](const std::string& p, const std::string& b, std::unique_ptr<TJValue>& j) {
      return FService.Post(p, b, j);
    };
    TRelayWorker worker(FOpts, FCompilers, service);
    // Time passes only in the pauses, which cost nothing.
    int64_t now = 1000000;
    // The pauses drive the clock that the worker reads, so a limit of a quarter of an hour is
    // reached without real waiting.
    worker.SetSleep([this, &now](int64_t ms) {
      FSleeps.push_back(ms);
      now += ms;
    });
    worker.SetClock([&now] { return now; });
    test::CaptureConsole();
    int result = worker.Run();
    std::string out = test::CapturedConsole();
    // Even a refused start or a failed job must end the run with 0. An ASSERT cannot stand here,
    // because it returns without a value and this method returns a string.
    EXPECT_EQ(result, 0);
    return out;
  }

  // Both arguments are pasted in unescaped, so they must hold no quotes or backslashes. The tests
  // pass a ten-character id to tell its two uses apart: calls carry 0a1b2c3d4e in full, while log
  // lines and the job folder use 0a1b2c3d.
  static std::string CompileJob(const std::string& id, const std::string& zipUrl) {
    return "{\"id\":\"" + id + "\",\"kind\":\"compile\",\"input_zip_url\":\"" + zipUrl +
           "\",\"request\":{\"project_file\":\"P.dpr\",\"platform\":\"Linux64\",\"config\":\"Debug\"}}";
  }

  TStringList JobFolderEntries() const {
    TStringList names;
    for (const TDirEntry& e : ListDirectory(FOpts.WorkDir))
      if (e.Name != ".lock") names.push_back(e.Name);  // the worker's claim on the folder
    // Sorted so that comparisons do not depend on the order in which the system lists a folder.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir FRoot;
  TRelayOptions FOpts;
  TCompilerSet FCompilers;
  TJobScript FService;
  std::vector<int64_t> FSleeps;
};

TEST_F(JobHandlingTest, JobsThatAreNotPlainCompileJobsAreIgnoredUntouched) {
  struct {
    std::string Job;
    std::string Kind;
  } cases[] = {
      {"{\"id\":\"0a1b2c3d\",\"kind\":\"lint\",\"request\":{}}", "lint"},
      {"{\"id\":\"0a1b2c3d\",\"kind\":\"compile\"}", "compile"},
      {"{\"id\":\"0a1b2c3d\",\"kind\":\"compile\",\"request\":[]}", "compile"},
      {"{\"id\":\"\",\"kind\":\"compile\",\"request\":{}}", "compile"},
      {"{\"kind\":\"compile\",\"request\":{}}", "compile"},
      {"{\"id\":\"..\\\\x\",\"kind\":\"compile\",\"request\":{}}", "compile"},
      {"{\"id\":\"a/b\",\"kind\":\"compile\",\"request\":{}}", "compile"},
      {"{\"id\":\"..\",\"kind\":\"compile\",\"request\":{}}", "compile"},
      {"{\"id\":7,\"kind\":\"compile\",\"request\":{}}", "compile"},
      {"{\"id\":\"0a1b2c3d\",\"kind\":1,\"request\":{}}", ""},
  };
  for (const auto& c : cases) {
    FService = TJobScript();
    FService.Job = c.Job;
    std::string out = RunOnce();
    EXPECT_NE(out.find("  Ignoring a job of kind \"" + c.Kind + "\".\n"), std::string::npos) << c.Job << out;
    // Comparing the whole list shows that no start or finish was sent for the job.
    EXPECT_EQ(FService.Calls, (TStringList{"/relay/hello", "/relay/poll"})) << c.Job;
    EXPECT_TRUE(JobFolderEntries().empty()) << c.Job;
  }
  // The id ..\x, joined to the jobs folder with Windows separators, would land beside that folder,
  // which is here.
  EXPECT_FALSE(DirectoryExists(FRoot.File("x")));
}

TEST_F(JobHandlingTest, AStartThatIsRefusedOrFailsLeavesTheJobToTheService) {
  struct {
    int Status;
    std::string Line;
  } cases[] = {
      {409, "  not started: 409 conflict: Already started.\n"},
      {0, "  could not start the job: Sending the request failed: cannot connect (12029)\n"},
  };
  for (const auto& c : cases) {
    FService = TJobScript();
    FService.Job = CompileJob("0a1b2c3d4e", "http://127.0.0.1:9/input.zip");
    FService.StartStatus = c.Status;
    std::string out = RunOnce();
    EXPECT_NE(out.find("  Job 0a1b2c3d: P.dpr, Linux64 Debug\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.Line), std::string::npos) << out;
    // The start is the last call, so no finish is sent for a job that the service never handed
    // over.
    EXPECT_EQ(FService.Calls.back(), "/relay/jobs/0a1b2c3d4e/start");
    EXPECT_TRUE(JobFolderEntries().empty());
    // FSleeps is not cleared between the cases, so this also shows that neither failure led to a
    // pause and a second try.
    EXPECT_TRUE(FSleeps.empty());
  }
}

TEST_F(JobHandlingTest, AFailedDownloadStillGivesAResultThatIsUploadedAndReported) {
  FOpts.KeepJobs = true;
  FService.Job = CompileJob("0a1b2c3d4e", "http://127.0.0.1:1/input.zip");
  std::string out = RunOnce();

  ASSERT_EQ(FService.FinishBodies.size(), 1u);
  auto finish = ParseJson(FService.FinishBodies[0]);
  EXPECT_EQ(finish->Int("exit_code", 0), 1);
  // The failed download is one error and the missing upload address the other. The result.json
  // checked below counts only the first, since it is written before the upload is considered.
  EXPECT_EQ(finish->Int("error_count", 0), 2);
  const TJValue* lines = finish->Get("lines");
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->Count(), 2);
  const std::string line = lines->Item(0)->S;
  EXPECT_TRUE(StartsWith(line, "error: ")) << line;
  // Without an upload address there is nothing to try, and the finish says so.
  EXPECT_EQ(lines->Item(1)->S, "error: The result could not be uploaded: the start reply gave no upload address");
  EXPECT_TRUE(FSleeps.empty());
  EXPECT_EQ(out.find("  upload failed: "), std::string::npos) << out;
  EXPECT_NE(out.find("  failed: 2 error(s), 0 warning(s), "), std::string::npos) << out;

  // The kept folder: build.log holds only the line, result.json one CR LF line, the zip both.
  const std::string folder = JoinPath(FOpts.WorkDir, "0a1b2c3d");
  EXPECT_EQ(JobFolderEntries(), TStringList{"0a1b2c3d"});
  EXPECT_EQ(ReadFileBytes(JoinPath(folder, "build.log")), line + "\r\n");
  std::string json = ReadFileBytes(JoinPath(folder, "result.json"));
  // The duration differs from run to run, so the text is matched up to it and after it.
  EXPECT_TRUE(StartsWith(json, "{\"exit_code\":1,\"error_count\":1,\"warning_count\":0,\"duration_ms\":")) << json;
  EXPECT_TRUE(EndsWith(json, ",\"compiler\":\"\",\"compiler_version\":\"\",\"timed_out\":false}\r\n")) << json;
  TStringList names;
  ZipEntryNames(JoinPath(folder, "result.zip"), names);
  EXPECT_EQ(names, (TStringList{"build.log", "result.json"}));
  EXPECT_TRUE(DirectoryExists(JobFolderAt(folder).Src));
}

// With --once no poll follows, so the worker itself tries the job's kept report for a quarter
// of an hour; polling workers send it between polls instead.
TEST_F(JobHandlingTest, FinishAttemptsEndOnlyWithAFinalAnswerOrAfterAQuarterOfAnHour) {
  // The pauses double from 2 s to 64 s and stay there: 62 s for the first five and 13 times 64 s
  // make 894 s. Another 64 s would pass the 900 s limit, so 18 pauses give 19 attempts.
  const std::vector<int64_t> quarterOfAnHour = {2000,  4000,  8000,  16000, 32000, 64000, 64000, 64000, 64000,
                                                64000, 64000, 64000, 64000, 64000, 64000, 64000, 64000, 64000};
  // Transport failures, 401, 408, 429 and 5xx are tried again, while 400, 404, 409 and 422 are
  // final. A 204 counts as delivered, but its scripted reply has no status member, hence the empty
  // word before the colon in its line.
  struct {
    std::vector<int> Statuses;
    size_t Attempts;
    std::vector<int64_t> Pauses;
    std::string LastLine;
    bool Kept;  // still waiting in its file for the next try
  } cases[] = {
      {{404}, 1, {}, "  finish failed: 404 e: m\n", false},
      {{503}, 19, quarterOfAnHour, "  finish failed: 503 e: m\n", true},
      {{0, 0, 200}, 3, {2000, 4000}, "  failed: 2 error(s), 0 warning(s), ", false},
      {{500, 409}, 2, {2000}, "  finish failed: 409 e: m\n", false},
      {{401, 200}, 2, {2000}, "  failed: 2 error(s), 0 warning(s), ", false},
      {{400}, 1, {}, "The service refused the report of job 0a1b2c3d (HTTP 400); it is dropped.\n", false},
      {{422}, 1, {}, "The service refused the report of job 0a1b2c3d (HTTP 422); it is dropped.\n", false},
      {{408, 429, 204}, 3, {2000, 4000}, "  : 2 error(s), 0 warning(s), ", false},
  };
  for (const auto& c : cases) {
    // The 503 case leaves its report behind, and the next worker would send it too, which would
    // spoil the counts of attempts and pauses.
    DeleteFolder(FOpts.WorkDir);
    FService = TJobScript();
    FSleeps.clear();
    FService.Job = CompileJob("0a1b2c3d4e", "http://127.0.0.1:1/input.zip");
    FService.FinishStatuses = c.Statuses;
    std::string out = RunOnce();
    EXPECT_EQ(FService.FinishBodies.size(), c.Attempts) << out;
    EXPECT_EQ(FSleeps, c.Pauses) << out;
    EXPECT_NE(out.find(c.LastLine), std::string::npos) << out;
    // Each retry must repeat the first report exactly.
    for (const std::string& body : FService.FinishBodies) EXPECT_EQ(body, FService.FinishBodies[0]);
    TStringList left = JobFolderEntries();
    EXPECT_EQ(std::count(left.begin(), left.end(), "0a1b2c3d"), 0) << "the job folder must go without --keep";
    // Where a report is kept, its file is the one entry left, as the job folder is already gone.
    EXPECT_EQ(left.size(), c.Kept ? 1u : 0u) << out;
  }
}

}  // namespace
}  // namespace relay
