// The job journal and the kept reports: a job started but never finished is reported failed at
// the next start, exactly once; files that are no records are set aside; and the delivery rules
// between polls (final answers, pauses, Retry-After, the batch limit, the 24-hour limit, stops).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "compile/job_folder.h"
#include "config/token_protect.h"
#include "job/pending_finish.h"
#include "job/worker.h"
#include "net/http.h"
#include "net/json.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/stop_request.h"
#include "support/scripted_service.h"
#include "support/test_support.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

// Thrown by the fake sleep to end Run, which otherwise never returns.
struct TEndRun {};

// A worker against a service that answers by path: hello connects, every poll is empty (after
// Polls of them the run ends), and finish answers with Finish(path). Time passes only in the
// waits, which are recorded.
class TJournalWorker {
public:
  explicit TJournalWorker(int polls) : FPollsLeft(polls) {
    FOpts.Server = "http://127.0.0.1:9";
    FOpts.Token = "brt_m_secret";
    FOpts.WorkDir = FDir.File("jobs");
    ForceDirectories(FOpts.WorkDir);
    FService.OnPost = [this](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
      Calls.push_back({path, body, FNowMs});
      reply.reset();
      FService.RetryAfter = -1;
      if (path == "/relay/hello") {
        reply = ParseJson("{\"relay_name\":\"r\"}");
        return 200;
      }
      if (path == "/relay/poll") {
        if (FPollsLeft-- == 0) throw TEndRun();
        FNowMs += PollTakesMs;
        reply = ParseJson("{}");
        return 200;
      }
      FNowMs += FinishTakesMs;
      return Finish(path);
    };
  }

  int Run() {
    TRelayWorker worker(FOpts, FCompilers, FService);
    worker.SetSleep([this](int64_t ms) { FNowMs += ms; });
    worker.SetClock([this] { return FNowMs; });
    testing::internal::CaptureStdout();
    int result = -1;
    try {
      result = worker.Run();
    } catch (const TEndRun&) {
    }
    for (const std::string& line : SplitLines(testing::internal::GetCapturedStdout()))
      Lines.push_back(line.size() >= 10 ? line.substr(10) : line);
    return result;
  }

  struct TCall {
    std::string Path;
    std::string Body;
    int64_t AtMs;
  };
  std::vector<TCall> CallsTo(const std::string& path) const {
    std::vector<TCall> found;
    std::copy_if(Calls.begin(), Calls.end(), std::back_inserter(found), [&](const TCall& c) { return c.Path == path; });
    return found;
  }
  size_t Count(const std::string& line) const { return std::count(Lines.begin(), Lines.end(), line); }

  const std::string& WorkDir() const { return FOpts.WorkDir; }
  test::TScriptedService& Service() { return FService; }
  int64_t Now() const { return FNowMs; }

  std::function<int(const std::string& path)> Finish = [](const std::string&) { return 200; };
  int64_t PollTakesMs = 25000;  // the service holds each poll
  int64_t FinishTakesMs = 0;
  std::vector<TCall> Calls;
  TStringList Lines;

private:
  test::TempDir FDir;
  TRelayOptions FOpts;
  TCompilerSet FCompilers;
  test::TScriptedService FService;
  int64_t FNowMs = 1000000;
  int FPollsLeft;
};

std::string FinishPath(const std::string& id) { return "/relay/jobs/" + id + "/finish"; }

TEST(Journal, AJobStartedButNeverFinishedIsReportedFailedOnceAtTheNextStart) {
  TJournalWorker w(3);
  const std::string record = KeepStartRecord(w.WorkDir(), "0a1b2c3d-9", FinishPath("0a1b2c3d-9"));
  ASSERT_FALSE(record.empty());
  // What the job had made of its folder when the connector died.
  const TJobFolder folder = JobFolderAt(JoinPath(w.WorkDir(), "0a1b2c3d"));
  ASSERT_TRUE(MakeJobFolder(folder));
  WriteFileBytes(JoinPath(folder.Src, "P.dpr"), "program P; begin end.");

  EXPECT_EQ(w.Run(), -1);
  std::vector<TJournalWorker::TCall> finishes = w.CallsTo(FinishPath("0a1b2c3d-9"));
  ASSERT_EQ(finishes.size(), 1u);
  std::unique_ptr<TJValue> body = ParseJson(finishes[0].Body);
  EXPECT_EQ(body->Int("exit_code", -1), 1);
  EXPECT_EQ(body->Int("error_count", -1), 1);
  const TJValue* lines = body->Get("lines");
  ASSERT_TRUE(lines != nullptr && lines->Count() == 1);
  EXPECT_EQ(lines->Item(0)->S, kStoppedBeforeFinishLine);
  EXPECT_EQ(w.Count("Job 0a1b2c3d: the connector stopped before the job finished; it is reported as failed."), 1u);
  EXPECT_FALSE(DirectoryExists(folder.Root));
  EXPECT_TRUE(LoadPendingFinishes(w.WorkDir()).empty());
  EXPECT_FALSE(FileExists(record));
}

TEST(Journal, TheFinishRecordReplacesTheStartRecordAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const std::string record = KeepStartRecord(dir.Path(), "job-1", FinishPath("job-1"));
  EXPECT_TRUE(LoadPendingFinishes(dir.Path()).empty());  // a start record is no report
  TPendingFinish finish = KeepPendingFinish(dir.Path(), "job-1", FinishPath("job-1"), "{\"exit_code\":0}");
  EXPECT_EQ(finish.File, record);
  std::vector<TPendingFinish> kept = LoadPendingFinishes(dir.Path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Body, "{\"exit_code\":0}");
  EXPECT_EQ(kept[0].Job, "job-1");
  EXPECT_LE(std::abs(kept[0].KeptAtMs - UnixNowMs()), 60000);
  EXPECT_EQ(ListDirectory(dir.Path()).size(), 1u);
}

TEST(Journal, FilesThatAreNoRecordsAreRenamedBadOnceAndLeftoversOfWritesRemoved) {
  const std::string valid = "finish\njob\n/relay/jobs/x/finish\n1000\n{}";
  struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"empty", ""},
      {"cut short", "finish\njob\n/relay/jobs/x/finish\n"},
      {"not a record", "hello\nworld\n"},
      {"another call", "finish\njob\n/relay/hello\n1000\n{}"},
      {"a query in the call", "finish\njob\n/relay/jobs/x/finish?x=1/finish\n1000\n{}"},
      {"a way out of the job's path", "finish\njob\n/relay/jobs/../../admin/finish\n1000\n{}"},
      {"a body that is not JSON", "finish\njob\n/relay/jobs/x/finish\n1000\n{\"exit_code\":"},
      {"a time that is no number", "finish\njob\n/relay/jobs/x/finish\nsoon\n{}"},
      {"a start record with a body", "started\njob\n/relay/jobs/x/finish\n1000\n{}"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir dir;
    // A name of its own per case: the log holds back a line that repeats the one before.
    const std::string name = Format("finish-6a%02d.pending", index++);
    const std::string file = dir.Write(name, c.Text);
    dir.Write("finish-6b.pending", valid);
    testing::internal::CaptureStdout();
    std::vector<TPendingFinish> kept = LoadPendingFinishes(dir.Path());
    std::vector<TPendingFinish> again = LoadPendingFinishes(dir.Path());
    TStringList lines = SplitLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(again.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);  // one line, and the file is not read again
    EXPECT_NE(lines[0].find("The kept report " + name + " cannot be used ("), std::string::npos) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], "; it was renamed " + name + ".bad.")) << lines[0];
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(ReadFileBytes(file + ".bad"), c.Text);
  }

  test::TempDir dir;
  dir.Write("finish-61.pending/inside", "a folder with a record's name");
  dir.Write("finish-62.pending.new", "half a record");
  testing::internal::CaptureStdout();
  RecoverJournal(dir.Path());
  const std::string out = testing::internal::GetCapturedStdout();
  // The reason is the system's (Windows refuses to open a folder as a file).
  EXPECT_NE(out.find("The kept report finish-61.pending cannot be used (Cannot open file"), std::string::npos) << out;
  EXPECT_TRUE(FileExists(dir.File("finish-61.pending.bad/inside")));
  EXPECT_FALSE(FileExists(dir.File("finish-62.pending.new")));
}

// A finish kept by the connector before its records named their kind is still sent.
TEST(KeptReports, AReportKeptByAnEarlierVersionIsStillSent) {
  test::TempDir dir;
  dir.Write("finish-6161.pending", "0a1b2c3d\n/relay/jobs/aa/finish\n{\"exit_code\":0}");
  dir.Write("finish-6262.pending", "0a1b2c3d\n/relay/hello\n{}");
  testing::internal::CaptureStdout();
  std::vector<TPendingFinish> kept = LoadPendingFinishes(dir.Path());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Job, "0a1b2c3d");
  EXPECT_EQ(kept[0].Path, "/relay/jobs/aa/finish");
  EXPECT_EQ(kept[0].Body, "{\"exit_code\":0}");
  EXPECT_TRUE(FileExists(dir.File("finish-6262.pending.bad"))) << "an earlier record naming another call";
}

TEST(KeptReports, AReportRefusedWith400IsSentOnceAndPollingGoesOn) {
  TJournalWorker w(6);
  KeepPendingFinish(w.WorkDir(), "aa", FinishPath("aa"), "{\"exit_code\":0}");
  w.Finish = [](const std::string&) { return 400; };
  w.Run();
  EXPECT_EQ(w.CallsTo(FinishPath("aa")).size(), 1u);
  EXPECT_EQ(w.CallsTo("/relay/poll").size(), 7u);
  EXPECT_EQ(w.Count("The service refused the report of job aa (HTTP 400); it is dropped."), 1u);
  EXPECT_TRUE(ListDirectory(w.WorkDir()).size() == 1u);  // the folder lock only
}

TEST(KeptReports, AReportAnswered5xxIsRetriedBetweenPollsWithDoublingPauses) {
  TJournalWorker w(40);
  w.PollTakesMs = 1000;
  KeepPendingFinish(w.WorkDir(), "aa", FinishPath("aa"), "{}");
  w.Finish = [](const std::string&) { return 503; };
  w.Run();
  std::vector<TJournalWorker::TCall> finishes = w.CallsTo(FinishPath("aa"));
  ASSERT_GE(finishes.size(), 5u);
  // Each attempt comes at least its pause after the one before, and no later than one poll
  // cycle (the poll and its 2 s minimum) beyond it.
  int64_t pause = 2000;
  for (size_t i = 1; i < finishes.size(); ++i, pause = std::min<int64_t>(pause * 2, 64000)) {
    const int64_t gap = finishes[i].AtMs - finishes[i - 1].AtMs;
    EXPECT_GE(gap, pause) << i;
    EXPECT_LE(gap, pause + 2000) << i;
  }
  EXPECT_EQ(w.CallsTo("/relay/poll").size(), 41u);
  EXPECT_EQ(LoadPendingFinishes(w.WorkDir()).size(), 1u);
}

TEST(KeptReports, RetryAfterIsHonouredUpToAQuarterOfAnHour) {
  struct {
    int64_t RetryAfterMs;
    int64_t PauseMs;
  } cases[] = {{300000, 300000}, {3600000, 15 * 60000}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.RetryAfterMs);
    TJournalWorker w(80);
    KeepPendingFinish(w.WorkDir(), "aa", FinishPath("aa"), "{}");
    int answered = 0;
    w.Finish = [&](const std::string&) {
      w.Service().RetryAfter = c.RetryAfterMs;
      return ++answered == 1 ? 429 : 200;
    };
    w.Run();
    std::vector<TJournalWorker::TCall> finishes = w.CallsTo(FinishPath("aa"));
    ASSERT_EQ(finishes.size(), 2u);
    const int64_t gap = finishes[1].AtMs - finishes[0].AtMs;
    EXPECT_GE(gap, c.PauseMs);
    EXPECT_LE(gap, c.PauseMs + 27000);  // the next poll cycle after the pause
  }
}

TEST(KeptReports, AtMostTwentyGoOutAPollCycleOldestFirst) {
  TJournalWorker w(3);
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) {
    // Names in the opposite order of their age: the age decides.
    const std::string id = Format("%02d", 40 - i);
    ids.push_back(id);
    const std::string file = JoinPath(w.WorkDir(), "finish-" + BytesToHex(id) + ".pending");
    WriteFileBytes(file, "finish\n" + id + "\n" + FinishPath(id) + "\n" + std::to_string(1000 + i) + "\n{}");
  }
  w.Run();
  std::vector<std::string> sent;
  std::vector<size_t> pollsBefore;
  size_t polls = 0;
  for (const auto& call : w.Calls) {
    if (call.Path == "/relay/poll") ++polls;
    if (EndsWith(call.Path, "/finish")) {
      sent.push_back(call.Path);
      pollsBefore.push_back(polls);
    }
  }
  ASSERT_EQ(sent.size(), 25u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], FinishPath(ids[i]));
  EXPECT_EQ(std::count(pollsBefore.begin(), pollsBefore.end(), 0u), 20);  // before the first poll
  EXPECT_EQ(std::count(pollsBefore.begin(), pollsBefore.end(), 1u), 5);   // after it
}

TEST(KeptReports, AServiceSlowWithEachReportHoldsThePollForAboutTenSecondsAtMost) {
  TJournalWorker w(3);
  for (const char* id : {"aa", "bb", "cc", "dd", "ee"}) KeepPendingFinish(w.WorkDir(), id, FinishPath(id), "{}");
  w.Finish = [](const std::string&) { return 503; };
  w.FinishTakesMs = 4000;
  w.Run();
  std::vector<TJournalWorker::TCall> polls = w.CallsTo("/relay/poll");
  ASSERT_FALSE(polls.empty());
  // Three calls of 4 s: the third begins at 8 s, the fourth would begin past 10 s.
  size_t beforeFirstPoll = 0;
  for (const auto& call : w.Calls)
    if (EndsWith(call.Path, "/finish") && call.AtMs < polls[0].AtMs) ++beforeFirstPoll;
  EXPECT_EQ(beforeFirstPoll, 3u);
}

TEST(KeptReports, AReportIsDroppedWithALineOnceItIsADayOld) {
  TJournalWorker w(60);
  w.PollTakesMs = 1800000;  // half an hour a poll, so that the day passes
  const int64_t keptAt = UnixNowMs() - 23 * 3600000LL;
  const std::string file = JoinPath(w.WorkDir(), "finish-6161.pending");
  WriteFileBytes(file, "finish\naa\n" + FinishPath("aa") + "\n" + std::to_string(keptAt) + "\n{}");
  w.Finish = [](const std::string&) { return 500; };
  w.Run();
  EXPECT_EQ(w.Count("The report of job aa could not be delivered in 24 hours; it is dropped."), 1u);
  EXPECT_FALSE(FileExists(file));
  std::vector<TJournalWorker::TCall> finishes = w.CallsTo(FinishPath("aa"));
  ASSERT_FALSE(finishes.empty());
  EXPECT_LE(finishes.back().AtMs - finishes.front().AtMs, 3600000 + 1800000 + 64000);
}

TEST(KeptReports, NothingIsSentAfterAStop) {
  struct TStopScope {
    TStopScope() { ResetStopRequests(); }
    ~TStopScope() { ResetStopRequests(); }
  } scope;
  TJournalWorker w(3);
  for (const char* id : {"aa", "bb", "cc"}) KeepPendingFinish(w.WorkDir(), id, FinishPath(id), "{}");
  w.Finish = [](const std::string&) {
    RequestStop();
    return 500;
  };
  EXPECT_EQ(w.Run(), 0);
  size_t finishes = std::count_if(w.Calls.begin(), w.Calls.end(), [](const auto& c) { return EndsWith(c.Path, "/finish"); });
  EXPECT_EQ(finishes, 1u);
  EXPECT_EQ(w.Count("Stopped."), 1u);
  EXPECT_EQ(LoadPendingFinishes(w.WorkDir()).size(), 3u);  // kept for the next start
}

}  // namespace
}  // namespace relay
