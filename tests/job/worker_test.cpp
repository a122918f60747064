// The worker's hello retries, poll rules and waits (with scripted replies and no real
// pauses), and the removal of stale job folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "compile/job_folder.h"
#include "job/pending_finish.h"
#include "job/worker.h"
#include "net/http.h"
#include "net/json.h"
#include "os/files.h"
#include "os/folder_lock.h"
#include "os/stop_request.h"
#include "support/scripted_service.h"
#include "support/test_support.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

// One scripted answer of the service: a status with a reply text, or a transport failure.
struct TReply {
  int Status = 0;
  std::string Body;
  std::string Error;  // raised as EHttpError when not empty
  int64_t TakesMs = 0;  // how long the call seems to take
  bool Stop = false;    // a stop is asked for during the call
  int64_t RetryAfterMs = -1;  // the reply's Retry-After
};

TReply Answer(int status, std::string body = "") { return TReply{status, std::move(body), ""}; }
TReply Failure(std::string message) { return TReply{0, "", std::move(message)}; }
TReply AnswerWithRetryAfter(int status, int64_t retryAfterMs) {
  TReply reply = Answer(status);
  reply.RetryAfterMs = retryAfterMs;
  return reply;
}

// Thrown by the fake sleep to end Run, which otherwise never returns.
struct TStopRun {};

// A worker whose calls are answered from a script and whose waits are recorded, not slept.
// Once the script is used up, the next wait or call ends the run.
class TScriptedWorker {
public:
  explicit TScriptedWorker(std::vector<TReply> script, const std::string& server = "http://127.0.0.1:9/",
                           bool once = false)
      : FScript(script.begin(), script.end()) {
    FOpts.Server = server;
    FOpts.Token = "brt_m_secret";
    FOpts.WorkDir = FWork.File("jobs");
    FOpts.Once = once;
    FWorker = std::make_unique<TRelayWorker>(FOpts, FCompilers, FService);
    FWorker->SetSleep([this](int64_t ms) {
      Waits.push_back(ms);
      FNowMs += ms;
      if (FScript.empty()) throw TStopRun();
    });
    // Time passes only in the waits, so a poll takes no time at all.
    FWorker->SetClock([this] { return FNowMs; });
    FService.OnPost = [this](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& json) {
      Paths.push_back(path);
      Bodies.push_back(body);
      if (FScript.empty()) throw TStopRun();
      TReply reply = FScript.front();
      FScript.pop_front();
      FNowMs += reply.TakesMs;
      if (reply.Stop) RequestStop();
      FService.RetryAfter = reply.RetryAfterMs;
      if (!reply.Error.empty()) throw EHttpError(reply.Error);
      json.reset();
      try {
        json = ParseJson(reply.Body);
      } catch (const EJsonError&) {
      }
      return reply.Status;
    };
  }

  // Runs until the worker returns (its result) or the script is used up (-1); fills Lines
  // with the texts of the log lines, time stamps cut off.
  int Run() {
    test::CaptureConsole();
    int result = -1;
    try {
      result = FWorker->Run();
    } catch (const TStopRun&) {
    }
    for (const std::string& line : SplitLines(test::CapturedConsole())) {
      EXPECT_GE(line.size(), 10u) << line;
      Lines.push_back(line.size() >= 10 ? line.substr(10) : line);
    }
    return result;
  }

  // Gives direct access for tests that call the worker without the output capture of Run.
  TRelayWorker& Worker() { return *FWorker; }
  const TRelayOptions& Options() const { return FOpts; }

  std::vector<int64_t> Waits;
  TStringList Paths;
  TStringList Bodies;
  TStringList Lines;

private:
  // Comes before the worker and the options because the jobs folder lies inside it, and so it is
  // also removed after they are gone.
  test::TempDir FWork;
  TRelayOptions FOpts;
  TCompilerSet FCompilers;
  std::deque<TReply> FScript;
  int64_t FNowMs = 1000000;
  // Declared before the worker, which is given this object when it is built, so it also outlives
  // the worker.
  test::TScriptedService FService;
  std::unique_ptr<TRelayWorker> FWorker;
};

const char* kConnected = "{\"relay_name\":\"Bench 7\"}";
const char* kWaiting = "Waiting for compile jobs. Press Ctrl+C to stop.";

// Eight failures give eight waits, which double from 2 s until they reach 64 s and then stay
// there. The ninth hello succeeds, and the poll after it finds the script empty and ends the run.
TEST(WorkerHello, UnreachableServiceIsRetriedWithTheDoublingSeriesCappedAt64) {
  std::vector<TReply> script(8, Failure("Sending the request failed: cannot connect (12029)"));
  script.push_back(Answer(200, kConnected));
  TScriptedWorker w(script, "http://127.0.0.1:9/");
  w.Run();
  EXPECT_EQ(w.Waits, (std::vector<int64_t>{2000, 4000, 8000, 16000, 32000, 64000, 64000, 64000}));
  ASSERT_GE(w.Lines.size(), 9u);
  EXPECT_EQ(w.Lines[0],
            "Cannot reach http://127.0.0.1:9/: Sending the request failed: cannot connect (12029). Retrying in 2 s.");
  // The sixth failure is the first to wait 64 s. The seventh and eighth produce the same text, and
  // the log folds them into the next line.
  EXPECT_EQ(w.Lines[5],
            "Cannot reach http://127.0.0.1:9/: Sending the request failed: cannot connect (12029). Retrying in 64 s.");
  // The two more failures of the same text are counted, not repeated.
  EXPECT_EQ(w.Lines[6], "(the same line 2 more times)");
  // The server is shown as configured, trailing slash and all.
  EXPECT_EQ(w.Lines[7], "Connected to relay \"Bench 7\" at http://127.0.0.1:9/.");
  EXPECT_EQ(w.Lines[8], kWaiting);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(w.Paths[i], "/relay/hello");
  EXPECT_EQ(w.Paths[9], "/relay/poll");
}

// A reply with an error object is shown with its code and message, and one without JSON by its
// status alone. Dots at the end of a transport message are reduced to a single one, and a hello
// reply without a name counts as connected.
TEST(WorkerHello, StatusesOtherThan200And401AreRetriedInTheSameSeries) {
  TScriptedWorker w({Answer(500, "{\"error\":\"E\",\"message\":\"M\"}"), Answer(502, "<html>"),
                     Failure("Waiting for the response failed: timed out (12002)..."), Answer(200, "{}")});
  w.Run();
  EXPECT_EQ(w.Waits, (std::vector<int64_t>{2000, 4000, 8000}));
  ASSERT_GE(w.Lines.size(), 4u);
  EXPECT_EQ(w.Lines[0], "Hello failed: 500 E: M. Retrying in 2 s.");
  EXPECT_EQ(w.Lines[1], "Hello failed: HTTP 502. Retrying in 4 s.");
  EXPECT_EQ(w.Lines[2],
            "Cannot reach http://127.0.0.1:9/: Waiting for the response failed: timed out (12002). Retrying in 8 s.");
  EXPECT_EQ(w.Lines[3], "Connected to relay \"\" at http://127.0.0.1:9/.");
}

// A refused token is not retried: the worker returns 2 without waiting, and the log tells the user
// what to do.
TEST(WorkerHello, RefusedTokenEndsTheRunWithTwoAndNoPoll) {
  TScriptedWorker w({Answer(401, "{\"error\":\"invalid_token\",\"message\":\"Token revoked\"}")});
  EXPECT_EQ(w.Run(), 2);
  EXPECT_EQ(w.Lines, (TStringList{"The machine token was refused (401 invalid_token: Token revoked). Copy the current "
                                  "machine token from the relay's page and run \"BrimtallowRelay setup\"."}));
  EXPECT_EQ(w.Paths, (TStringList{"/relay/hello"}));
  EXPECT_TRUE(w.Waits.empty());
}

TEST(WorkerHello, BodyCarriesTheVersionAndTheCompilerDescriptionUnquoted) {
  // The refusal ends the run after a single hello, which is enough to look at its body.
  TScriptedWorker w({Answer(401)});
  w.Run();
  TCompilerSet none;
  ASSERT_EQ(w.Bodies.size(), 1u);
  // The compiler description is embedded as an object; put in as text, it would have quotes around
  // it and escapes inside.
  EXPECT_EQ(w.Bodies[0], "{\"connector_version\":\"1.0.0\",\"compiler_info\":" + CompilerInfoJson(none) + "}");
  EXPECT_EQ(w.Worker().HelloBody(), w.Bodies[0]);
}

// Poll rules: each row is the poll replies after a successful hello, and what follows.
struct TPollCase {
  const char* Name;
  std::vector<TReply> Polls;
  // Includes the wait after the last reply, at which the empty script ends the run.
  std::vector<int64_t> Waits;
  TStringList Lines;  // after the two lines of the hello
  // Is -1 when the script was used up, otherwise what the worker returned.
  int Result;
};

TEST(WorkerPoll, StatusRules) {
  const std::vector<TPollCase> cases = {
      {"failures double the pause and a good poll starts the series again",
       {Answer(500), Answer(500), Answer(500), Answer(200, "{}"), Answer(500)},
       {2000, 4000, 8000, 2000, 2000},
       {"Poll failed: HTTP 500. Retrying in 2 s.", "Poll failed: HTTP 500. Retrying in 4 s.",
        "Poll failed: HTTP 500. Retrying in 8 s.", "Poll failed: HTTP 500. Retrying in 2 s."},
       -1},
      {"403 and 503 wait a minute without advancing the delay",
       {Answer(500), Answer(503, "{\"error\":\"busy\",\"message\":\"Relay paused\"}"), Answer(403), Answer(500)},
       {2000, 60000, 60000, 4000},
       {"Poll failed: HTTP 500. Retrying in 2 s.", "503 busy: Relay paused. Trying again in 60 s.",
        "HTTP 403. Trying again in 60 s.", "Poll failed: HTTP 500. Retrying in 4 s."},
       -1},
      {"transport failures get their full stop from the message",
       {Failure("Reading the response failed: connection dropped (12030)"), Failure("Sending the request failed.")},
       {2000, 4000},
       {"Poll failed: Reading the response failed: connection dropped (12030). Retrying in 2 s.",
        "Poll failed: Sending the request failed. Retrying in 4 s."},
       -1},
      {"the pause stops growing at 64 s",
       std::vector<TReply>(8, Answer(429)),
       {2000, 4000, 8000, 16000, 32000, 64000, 64000, 64000},
       {"Poll failed: HTTP 429. Retrying in 2 s.", "Poll failed: HTTP 429. Retrying in 4 s.",
        "Poll failed: HTTP 429. Retrying in 8 s.", "Poll failed: HTTP 429. Retrying in 16 s.",
        "Poll failed: HTTP 429. Retrying in 32 s.", "Poll failed: HTTP 429. Retrying in 64 s.",
        "(the same line 2 more times)"},
       -1},
      {"Retry-After with 429 and 503 is waited for, up to a quarter of an hour, without advancing the delay",
       {AnswerWithRetryAfter(429, 120000), AnswerWithRetryAfter(503, 3600000), AnswerWithRetryAfter(500, 5000),
        Answer(500)},
       {120000, 900000, 2000, 4000},
       {"HTTP 429. The service asks for a pause; trying again in 120 s.",
        "HTTP 503. The service asks for a pause; trying again in 900 s.", "Poll failed: HTTP 500. Retrying in 2 s.",
        "Poll failed: HTTP 500. Retrying in 4 s."},
       -1},
      {"a refused token ends the run with 2",
       {Answer(200, "{}"), Answer(401, "{\"error\":\"x\"}")},
       {2000},
       {"The machine token was refused; it was probably regenerated. Run \"BrimtallowRelay setup\"."},
       2},
      {"a quick 200 without a job object is an empty poll, and the next poll waits for 2 s after it began",
       {Answer(200, "{\"job\":\"x\"}"), Answer(200, "{\"job\":null}"), Answer(200, "{\"job\":[1]}"), Answer(502)},
       {2000, 2000, 2000, 2000},
       {"Poll failed: HTTP 502. Retrying in 2 s."},
       -1},
      {"a 200 that is not a JSON object is a failed poll",
       {Answer(200, "[]"), Answer(200, "not json"), Answer(200, ""), Answer(200, "{}")},
       {2000, 4000, 8000, 2000},
       {"Poll failed: the reply is not JSON. Retrying in 2 s.", "Poll failed: the reply is not JSON. Retrying in 4 s.",
        "Poll failed: the reply is not JSON. Retrying in 8 s."},
       -1},
  };
  for (const TPollCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TReply> script = {Answer(200, kConnected)};
    script.insert(script.end(), c.Polls.begin(), c.Polls.end());
    TScriptedWorker w(script);
    EXPECT_EQ(w.Run(), c.Result);
    EXPECT_EQ(w.Waits, c.Waits);
    ASSERT_GE(w.Lines.size(), 2u);
    EXPECT_EQ(TStringList(w.Lines.begin() + 2, w.Lines.end()), c.Lines);
    for (size_t i = 1; i < w.Paths.size(); ++i) {
      EXPECT_EQ(w.Paths[i], "/relay/poll");
      EXPECT_EQ(w.Bodies[i], "");  // the client turns it into "{}"
    }
  }
}

// The job is of another kind, so the job handler ignores it and returns normally.
TEST(WorkerPoll, OnceEndsAfterTheFirstJobNotAfterAnEmptyPoll) {
  // The two empty polls must not end the run, although the worker is set to stop after one job.
  TScriptedWorker w({Answer(200, kConnected), Answer(200, "{}"), Answer(200, "{}"),
                     Answer(200, "{\"job\":{\"id\":\"0123abcd\",\"kind\":\"lint\"}}"), Answer(200, "{}")},
                    "http://127.0.0.1:9", true);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.Lines.back(), "Ignoring a job of kind \"lint\".");
  // One hello and three polls.
  EXPECT_EQ(w.Paths.size(), 4u);  // the last scripted poll is never made
}

TEST(WorkerPoll, AQuickPollWithoutAJobIsFollowedTwoSecondsAfterItBegan) {
  // This poll takes 500 ms and brings no job, so 1500 ms remain of the 2 s between the starts of
  // two polls.
  TReply slow = Answer(200, "{}");
  slow.TakesMs = 500;
  TReply slower = Answer(200, "{\"job\":{\"id\":\"0123abcd\",\"kind\":\"lint\"}}");
  // This one takes longer than 2 s and brings a job, so the next poll follows without a wait. The
  // 2000 ms in the list belong to the failure after it.
  slower.TakesMs = 2500;
  TScriptedWorker w({Answer(200, kConnected), slow, slower, Answer(502)});
  w.Run();
  EXPECT_EQ(w.Waits, (std::vector<int64_t>{1500, 2000}));
  EXPECT_EQ(w.Paths.size(), 4u);
}

// Ends a scripted run with the stop flag cleared again, whatever happened.
struct TStopScope {
  // The flag belongs to the process, not to a worker, so a request left over from another test
  // would end this run at once.
  TStopScope() { ResetStopRequests(); }
  ~TStopScope() { ResetStopRequests(); }
};

TEST(WorkerStop, AStopDuringHelloOrPollEndsTheRunAtOnceWithZero) {
  struct {
    const char* Name;
    std::vector<TReply> Script;
    size_t Calls;
  } cases[] = {
      {"during a hello that fails", {TReply{0, "", "Sending the request failed: stopped (12017)", 0, true}}, 1},
      {"during a held poll", {Answer(200, kConnected), TReply{0, "", "Waiting for the response failed: stopped (12017)", 0, true}}, 2},
      {"after an empty poll", {Answer(200, kConnected), TReply{200, "{}", "", 0, true}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStopScope stop;
    TScriptedWorker w(c.Script);
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(w.Lines.back(), "Stopped.");
    // A stop during the hello is no connection: nothing follows it.
    EXPECT_EQ(std::count(w.Lines.begin(), w.Lines.end(), "Stopped."), 1);
    EXPECT_EQ(std::count(w.Lines.begin(), w.Lines.end(), kWaiting), c.Calls > 1 ? 1 : 0);
    EXPECT_EQ(w.Paths.size(), c.Calls);
    EXPECT_TRUE(w.Waits.empty());
  }
}

TEST(WorkerRun, ASecondWorkerOnTheSameJobsFolderIsRefused) {
  TScriptedWorker first({Answer(401)});
  // The comma makes sure the folder exists before the lock is taken in it. Holding the lock here
  // plays the part of the first worker.
  std::unique_ptr<TFolderLock> held = (ForceDirectories(first.Options().WorkDir), TryLockFolder(first.Options().WorkDir));
  ASSERT_NE(held, nullptr);
  try {
    // Called directly because the helper's Run catches only the end of the script; this exception
    // would leave it with the output still being captured.
    first.Worker().Run();
    ADD_FAILURE() << "the second worker ran";
  } catch (const ERelayError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Another connector is already using the job folder " + first.Options().WorkDir + ".");
  }
  held.reset();
  // With the lock released, the same worker runs. The result 2 comes from the scripted 401, which
  // also shows that the refused run made no call.
  EXPECT_EQ(first.Run(), 2);
}

TEST(WorkerRun, KeptFinishReportsGoOutBeforeTheFirstPollAndBetweenPollsWhenDue) {
  TScriptedWorker w({Answer(200, kConnected), Answer(503), Answer(200, "{}"), Answer(200, "{}"), Answer(200, "{}")});
  ForceDirectories(w.Options().WorkDir);
  KeepPendingFinish(w.Options().WorkDir, "0a1b2c3d-e", "/relay/jobs/0a1b2c3d-e/finish", "{\"exit_code\":0}");
  w.Run();
  // Before the first poll: 503, kept for 2 s; the first poll is not held up by it, and after
  // the poll that follows the pause it is delivered and gone.
  EXPECT_EQ(w.Paths, (TStringList{"/relay/hello", "/relay/jobs/0a1b2c3d-e/finish", "/relay/poll", "/relay/poll",
                                  "/relay/jobs/0a1b2c3d-e/finish"}));
  EXPECT_EQ(w.Bodies[4], "{\"exit_code\":0}");
  EXPECT_TRUE(LoadPendingFinishes(w.Options().WorkDir).empty());
  EXPECT_NE(std::find(w.Lines.begin(), w.Lines.end(), "Job 0a1b2c3d: the finish report was delivered ()."), w.Lines.end());
}

TEST(WorkerRun, CreatesTheJobFolderAndRemovesOnlyTheFoldersItMade) {
  test::TempDir dir;
  std::string work = dir.File("jobs");
  const TStringList stale = {"0a1b2c3d", "ffffffff", "x y"};
  // Distinct from the stale names whatever the file system's case rule; a user's folder named
  // like a job folder included.
  const TStringList kept = {"ABCDEF12", "0a1b2c3", "20240115", "0a1b-c3d", "build"};
  for (const std::string& name : stale) {
    dir.Write("jobs/" + name + "/src/a.pas", "x");
    dir.Write("jobs/" + name + "/" + kJobMarkerName, "");
  }
  for (const std::string& name : kept) dir.Write("jobs/" + name + "/a.pas", "x");
  dir.Write("jobs/deadbeef", "a file with a job folder's name");
  dir.Write("jobs/marker-is-a-folder/" + std::string(kJobMarkerName) + "/a.pas", "x");
  // Folders a connector killed while it made or removed a job folder left, marker or not.
  dir.Write("jobs/" + std::string(kMakingPrefix) + "0a1b2c3d/a.pas", "x");
  dir.Write("jobs/" + std::string(kRemovingPrefix) + "0a1b2c3d/build/out/P", "x");

  testing::internal::CaptureStdout();
  CleanStaleJobs(work);
  TStringList lines = SplitLines(testing::internal::GetCapturedStdout());

  for (const std::string& name : stale) EXPECT_FALSE(DirectoryExists(dir.File("jobs/" + name))) << name;
  for (const std::string& name : kept) {
    EXPECT_TRUE(FileExists(dir.File("jobs/" + name + "/a.pas"))) << name;
    const std::string note = "Note: " + name + " in the job folder is not a job folder; it was left alone.";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return EndsWith(l, note); }), 1)
        << name;
  }
  EXPECT_TRUE(FileExists(dir.File("jobs/deadbeef")));
  EXPECT_TRUE(FileExists(dir.File("jobs/marker-is-a-folder/" + std::string(kJobMarkerName) + "/a.pas")));
  EXPECT_FALSE(DirectoryExists(dir.File("jobs/" + std::string(kMakingPrefix) + "0a1b2c3d")));
  EXPECT_FALSE(DirectoryExists(dir.File("jobs/" + std::string(kRemovingPrefix) + "0a1b2c3d")));
  EXPECT_EQ(lines.size(), kept.size() + 1);
}

TEST(WorkerRun, RunCleansTheJobFolderBeforeTheHello) {
  test::TempDir dir;
  TRelayOptions opts;
  opts.Server = "http://127.0.0.1:9";
  opts.Token = "brt_m_x";
  opts.WorkDir = dir.File("deep/jobs");
  dir.Write("deep/jobs/1234abcd/build.log", "left behind");
  dir.Write("deep/jobs/1234abcd/" + std::string(kJobMarkerName), "");
  TCompilerSet compilers;
  test::TScriptedService service;
  TRelayWorker worker(opts, compilers, service);
  bool cleanedFirst = false;
  service.OnPost = [&](const std::string&, const std::string&, std::unique_ptr<TJValue>&) {
    cleanedFirst = DirectoryExists(opts.WorkDir) && !DirectoryExists(dir.File("deep/jobs/1234abcd"));
    return 401;
  };
  test::CaptureConsole();
  EXPECT_EQ(worker.Run(), 2);
  test::CapturedConsole();
  EXPECT_TRUE(cleanedFirst);
}

}  // namespace
}  // namespace relay
