// Whole jobs against a scripted service and the fake compiler, with no socket: the successful
// path from download to finish, and the failures of download, upload and result writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "base/text.h"
#include "compile/job_folder.h"
#include "job/handle_job.h"
#include "job/pending_finish.h"
#include "net/json.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/scripted_service.h"
#include "support/test_support.h"
#include "toolchains/compiler_fixtures.h"
#include "zip/zip_archive.h"

namespace relay {
namespace {

using test::TempDir;

// The suffix of the fake compiler's path decides the file names on both sides: what the compiler
// is installed as, and whether the built program is expected as P.exe or P.
bool WindowsFlavour() { return EndsText(".exe", RELAY_FAKE_COMPILER); }

// Clears the file fault however the test ends.
struct TOpenFaultScope {
  // The hook gets the path and mode of a file being opened and answers with an errno value to fail
  // the open, or 0 to let it go ahead.
  explicit TOpenFaultScope(TOpenFault fault) { SetOpenFault(std::move(fault)); }
  ~TOpenFaultScope() { SetOpenFault(nullptr); }
};

class HandleJobTest : public ::testing::Test {
protected:
  // The three variables for temporary files all point below FRoot, so what a job puts there stays
  // inside the test's own folder. The folder itself is made first thing in the body.
  HandleJobTest()
      : FTmpDir("TMPDIR", FRoot.File("tmp")), FTmp("TMP", FRoot.File("tmp")), FTemp("TEMP", FRoot.File("tmp")) {
    ForceDirectories(FRoot.File("tmp"));
    const std::string fpc = FRoot.File(WindowsFlavour() ? "fpc/fpc.exe" : "fpc/fpc");
    ForceDirectories(ExtractFileDir(fpc));
    // The fake compiler is copied under the name of a real one, and Detect is then given that
    // path.
    std::filesystem::copy_file(FsPath(RELAY_FAKE_COMPILER), FsPath(fpc));
    FCompilers.Detect("", "off", fpc);
    // FService answers the calls in these tests, so nothing has to listen at this address.
    FOpts.Server = "http://127.0.0.1:9";
    FOpts.WorkDir = FRoot.File("jobs");
    FOpts.ScanSources = true;

    const std::string project = FRoot.Write("project/P.dpr", "program P; begin end.");
    ZipCreate(FRoot.File("project.zip"), {project}, {"P.dpr"});

    // By default a start is granted with an upload address, a size limit and no timeout, which
    // leaves the job its default budget of ten minutes. Each other post is taken for a finish and
    // its body is kept for Finish().
    FService.OnPost = [this](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
      Calls.push_back(path);
      if (EndsWith(path, "/start")) {
        reply = ParseJson("{\"result_upload_url\":\"http://results/r1\",\"max_bytes\":1000000}");
        return 200;
      }
      FinishBodies.push_back(body);
      reply = ParseJson("{\"status\":\"done\"}");
      return 200;
    };
    // The zip is read when the job asks for it, so a test may replace project.zip at any moment
    // before Run().
    FService.OnDownload = [this](const std::string& url, const std::string& file) {
      Calls.push_back("GET " + url);
      WriteFileBytes(file, ReadFileBytes(FRoot.File("project.zip")));
      return 200;
    };
    // The result zip goes away with the job folder, so its entry names and a copy of its bytes are
    // kept here. The copy in uploaded.zip is what UploadedText() unpacks later. Each upload
    // replaces what the one before left.
    FService.OnUpload = [this](const std::string& file, const std::string& url) {
      Calls.push_back("PUT " + url);
      Uploaded.clear();
      ZipEntryNames(file, Uploaded);
      WriteFileBytes(FRoot.File("uploaded.zip"), ReadFileBytes(file));
      return 200;
    };
  }

  // Runs one job offer; returns the log's texts, time stamps cut off.
  TStringList Run() {
    // Without a compiler the platform below would be read through a null pointer, so the test
    // fails here and says what was found instead.
    if (FCompilers.Fpc() == nullptr) {
      TStringList found;
      FCompilers.Describe(found);
      ADD_FAILURE() << "the fake compiler was not found: " << JoinStrings(found, " | ");
      return {};
    }
    const std::string job = "{\"id\":\"0a1b2c3d4e\",\"kind\":\"compile\",\"input_zip_url\":\"http://files/p.zip\","
                            "\"request\":{\"project_file\":\"P.dpr\",\"platform\":\"" +
                            FCompilers.Fpc()->Platform + "\",\"config\":\"Debug\"}}";
    test::CaptureConsole();
    // The last member stands in for waiting: it notes the length of a pause and returns at once,
    // so retries cost no time and can be checked through Pauses.
    HandleJob(*ParseJson(job), TJobContext{FOpts, FCompilers, FService, "{}", [this](int64_t ms) {
                                             Pauses.push_back(ms);
                                           }});
    TStringList lines;
    // Ten characters of time stamp are cut from each line, which leaves the two spaces of
    // indentation that the expected texts begin with. Shorter lines are kept whole.
    for (const std::string& line : SplitLines(test::CapturedConsole()))
      lines.push_back(line.size() >= 10 ? line.substr(10) : line);
    return lines;
  }

  // Expects exactly one finish since FinishBodies was last cleared, so a test that runs several
  // jobs clears it before each. With none recorded it returns an empty object, and the callers'
  // default of -1 then shows up in their checks.
  std::unique_ptr<TJValue> Finish() const {
    EXPECT_EQ(FinishBodies.size(), 1u);
    return ParseJson(FinishBodies.empty() ? "{}" : FinishBodies.back());
  }

  // The start reply grants the job this budget; every other call succeeds.
  void GrantMinutes(int minutes) {
    // This replaces the fixture's handler and does not record finish bodies, so Finish() is of no
    // use after it. Calls are still noted.
    FService.OnPost = [this, minutes](const std::string& path, const std::string&, std::unique_ptr<TJValue>& reply) {
      Calls.push_back(path);
      reply = ParseJson(EndsWith(path, "/start")
                            ? Format("{\"result_upload_url\":\"http://results/r1\",\"timeout_minutes\":%d}", minutes)
                            : std::string("{\"status\":\"done\"}"));
      return 200;
    };
  }

  // A missing list gives no lines, the same as an empty one.
  static TStringList FinishLines(const TJValue& finish) {
    TStringList lines;
    const TJValue* list = finish.Get("lines");
    for (int i = 0; list != nullptr && i < list->Count(); ++i) lines.push_back(list->Item(i)->S);
    return lines;
  }

  // FRoot must stay ahead of the overrides: members are initialised in the order of declaration,
  // and the overrides take their paths from it.
  TempDir FRoot;
  test::EnvOverride FTmpDir, FTmp, FTemp;
  TRelayOptions FOpts;
  TCompilerSet FCompilers;
  test::TScriptedService FService;
  TStringList Calls;
  TStringList FinishBodies;
  TStringList Uploaded;
  std::vector<int64_t> Pauses;
};

TEST_F(HandleJobTest, ASuccessfulJobGoesFromDownloadThroughTheCompilerToUploadAndFinish) {
  TStringList log = Run();

  // The order is part of the contract: the service hears of the start before the download, and the
  // result is uploaded before the finish reports it.
  EXPECT_EQ(Calls, (TStringList{"/relay/jobs/0a1b2c3d4e/start", "GET http://files/p.zip", "PUT http://results/r1",
                                "/relay/jobs/0a1b2c3d4e/finish"}));
  const std::string program = WindowsFlavour() ? "output/P.exe" : "output/P";
  EXPECT_EQ(Uploaded, (TStringList{"build.log", "result.json", program}));
  auto finish = Finish();
  EXPECT_EQ(finish->Int("exit_code", -1), 0);
  EXPECT_EQ(finish->Int("error_count", -1), 0);
  EXPECT_EQ(FinishLines(*finish), TStringList{});
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(StartsWith(log.back(), "  done: 0 error(s), 0 warning(s), ")) << log.back();
  EXPECT_EQ(FService.HeartbeatsStarted, 1);
  // The heartbeat has to be stopped by the time HandleJob returns, or it would go on for a job
  // that is over.
  EXPECT_FALSE(FService.HeartbeatRunning);
  EXPECT_TRUE(Pauses.empty());
  // The job's folder is named after the first eight characters of its id, so 0a1b2c3d4e works in
  // 0a1b2c3d.
  EXPECT_FALSE(DirectoryExists(JoinPath(FOpts.WorkDir, "0a1b2c3d")));
}

TEST_F(HandleJobTest, AFailedDownloadIsTheJobsErrorAndTheLogIsStillUploaded) {
  // A download can fail in two ways, by an HTTP status or by an exception. The status is put into
  // a sentence of its own, while the exception's text becomes the error line as it is.
  struct {
    std::function<int(const std::string&, const std::string&)> Download;
    std::string Line;
  } cases[] = {
      {[](const std::string&, const std::string&) { return 404; },
       "error: Downloading the project zip failed (HTTP 404)."},
      {[](const std::string&, const std::string&) -> int {
         throw EHttpError("Waiting for the response failed: timed out (12002)");
       },
       "error: Waiting for the response failed: timed out (12002)"},
  };
  for (const auto& c : cases) {
    FinishBodies.clear();
    FService.OnDownload = c.Download;
    Run();
    auto finish = Finish();
    EXPECT_EQ(finish->Int("exit_code", -1), 1);
    EXPECT_EQ(finish->Int("error_count", -1), 1);
    EXPECT_EQ(FinishLines(*finish), TStringList{c.Line});
    // No program is in the zip, as nothing was compiled, but the log and the result still reach
    // the service.
    EXPECT_EQ(Uploaded, (TStringList{"build.log", "result.json"}));
    EXPECT_FALSE(FService.HeartbeatRunning);
  }
}

TEST_F(HandleJobTest, AZipThatStatesMoreThanTheMachineAcceptsIsRefusedBeforeExtracting) {
  const std::string second = FRoot.Write("project/U.pas", "unit U; interface implementation end.");
  ZipCreate(FRoot.File("project.zip"), {FRoot.File("project/P.dpr"), second}, {"P.dpr", "U.pas"});
  // The central directory claims 3.75 GiB for each entry.
  std::string bytes = ReadFileBytes(FRoot.File("project.zip"));
  // PK 01 02 starts each entry's record in the central directory, and the unpacked size is the
  // four bytes at offset 24, lowest byte first. 00 00 00 F0 is 0xF0000000, or 4,026,531,840 bytes;
  // two of them make the 7.5 GiB of the message. The length passed to std::string is needed
  // because the text begins with zero bytes.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
    bytes.replace(at + 24, 4, std::string("\x00\x00\x00\xF0", 4));
  WriteFileBytes(FRoot.File("project.zip"), bytes);
  Run();
  auto finish = Finish();
  EXPECT_EQ(FinishLines(*finish),
            TStringList{"error: The project zip unpacks to 7.5 GiB in 2 files, more than this machine accepts "
                        "(4 GiB, 200,000 files)."});
  EXPECT_EQ(Uploaded, (TStringList{"build.log", "result.json"}));
}

TEST_F(HandleJobTest, AnUploadIsTriedThreeTimesWithGrowingPausesBeforeTheFinish) {
  int uploads = 0;
  FService.OnUpload = [&](const std::string&, const std::string&) -> int {
    // The first and third attempts answer 500 and the second throws, so both kinds of failure have
    // to lead to another attempt.
    if (++uploads == 2) throw EHttpError("Sending the request failed: reset (12030)");
    return 500;
  };
  TStringList log = Run();
  EXPECT_EQ(uploads, 3);
  // The pause doubles from 2 to 4 seconds and lies between attempts only: three attempts make two
  // pauses, with none after the last.
  EXPECT_EQ(Pauses, (std::vector<int64_t>{2000, 4000}));
  EXPECT_NE(std::find(log.begin(), log.end(), "  upload failed: HTTP 500"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "  upload failed: Sending the request failed: reset (12030)"), log.end());
  EXPECT_EQ(Calls.back(), "/relay/jobs/0a1b2c3d4e/finish");
  // A build that succeeded but whose result never arrived is not reported as a success.
  auto finish = Finish();
  EXPECT_EQ(finish->Int("exit_code", -1), 1);
  EXPECT_EQ(finish->Int("error_count", -1), 1);
  // The finish names the last failure, not the exception of the second attempt.
  EXPECT_EQ(FinishLines(*finish), TStringList{"error: The result could not be uploaded: HTTP 500"});
}

TEST_F(HandleJobTest, TransfersGetTheRestOfTheJobsBudgetButAtLeastAMinute) {
  Run();
  // One deadline belongs to the download and one to the upload.
  ASSERT_EQ(FService.TransferDeadlines.size(), 2u);
  for (int64_t deadline : FService.TransferDeadlines) {
    EXPECT_GT(deadline, 9 * 60000);  // the default budget of ten minutes, barely started
    EXPECT_LE(deadline, 10 * 60000);
  }
  // The service keeps adding to this list, so the first job's deadlines are removed before the
  // second runs.
  FService.TransferDeadlines.clear();
  GrantMinutes(0);
  Run();
  // A budget of zero minutes leaves nothing to share out, so both transfers fall back to the
  // minimum of 60,000 ms. Exact values can be compared because the floor does not depend on the
  // time already used.
  EXPECT_EQ(FService.TransferDeadlines, (std::vector<int64_t>{60000, 60000}));
}

TEST_F(HandleJobTest, TheMachinesCapShortensALongerBudgetOfTheService) {
  FOpts.MaxBuildMinutes = 2;
  GrantMinutes(30);
  Run();
  ASSERT_EQ(FService.TransferDeadlines.size(), 2u);
  for (int64_t deadline : FService.TransferDeadlines) {
    // The smaller of 30 and 2 minutes applies. Staying above 60,000 shows that the cap set the
    // deadline and not the one-minute floor.
    EXPECT_GT(deadline, 60000);
    EXPECT_LE(deadline, 2 * 60000);
  }
}

TEST_F(HandleJobTest, AStartReplyThatIsNotAJsonObjectIsARefusedStart) {
  // The first body does not parse and arrives as a null reply; the other two are valid JSON but no
  // objects. All three must end the job at the same place.
  for (const char* body : {"<html>login</html>", "[1]", "\"text\""}) {
    Calls.clear();
    FService.OnPost = [&](const std::string& path, const std::string&, std::unique_ptr<TJValue>& reply) {
      Calls.push_back(path);
      try {
        reply = ParseJson(body);
      } catch (const EJsonError&) {
        reply.reset();
      }
      return 200;
    };
    TStringList log = Run();
    // Nothing follows the refused start: no download, and no finish for a job that never began.
    EXPECT_EQ(Calls, TStringList{"/relay/jobs/0a1b2c3d4e/start"}) << body;
    EXPECT_EQ(log.back(), "  not started: the reply is not JSON.") << body;
    EXPECT_EQ(FService.HeartbeatsStarted, 0);
  }
}

TEST_F(HandleJobTest, AStartReplyWithoutAnUploadAddressIsBuiltAndReportedAsNotUploaded) {
  FService.OnPost = [this](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
    if (EndsWith(path, "/finish")) FinishBodies.push_back(body);
    // An empty object is still an object, so the job is started and built, unlike with the replies
    // of the test before.
    reply = ParseJson("{}");
    return 200;
  };
  Run();
  EXPECT_TRUE(Uploaded.empty());
  auto finish = Finish();
  EXPECT_EQ(finish->Int("exit_code", -1), 1);
  EXPECT_EQ(FinishLines(*finish),
            TStringList{"error: The result could not be uploaded: the start reply gave no upload address"});
}

TEST_F(HandleJobTest, AResultZipThatCannotBeWrittenIsReportedAndNotUploaded) {
  // Each attempt to write result.zip fails, the one with the output as well as the smaller one
  // with the log alone. Opening it for reading is left alone.
  TOpenFaultScope fault([](std::string_view path, const char* mode) {
    return EndsWith(std::string(path), "result.zip") && mode[0] == 'w' ? ENOSPC : 0;
  });
  Run();
  auto finish = Finish();
  EXPECT_EQ(finish->Int("exit_code", -1), 1);
  // One error comes from writing the zip and the other from having nothing to upload.
  EXPECT_EQ(finish->Int("error_count", -1), 2);
  TStringList lines = FinishLines(*finish);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[0], "error: Cannot create file ")) << lines[0];
  EXPECT_TRUE(ContainsText(lines[0], "result.zip")) << lines[0];
  EXPECT_FALSE(ContainsText(lines[0], FOpts.WorkDir)) << "local paths stay hidden: " << lines[0];
  EXPECT_TRUE(StartsWith(lines[1], "error: The result could not be uploaded: Cannot create file ")) << lines[1];
  EXPECT_TRUE(Uploaded.empty());
  EXPECT_FALSE(DirectoryExists(JoinPath(FOpts.WorkDir, "0a1b2c3d")));
}

TEST_F(HandleJobTest, OutputThatDoesNotFitTheDiskGivesWayToTheLogAlone) {
  int zipWrites = 0;
  TOpenFaultScope fault([&](std::string_view path, const char* mode) {
    // Only the first write fails, so the second attempt, without the program, goes through. The
    // job then has one error and an upload, where the test before had two errors and none.
    return EndsWith(std::string(path), "result.zip") && mode[0] == 'w' && ++zipWrites == 1 ? ENOSPC : 0;
  });
  Run();
  EXPECT_EQ(Uploaded, (TStringList{"build.log", "result.json"}));
  auto finish = Finish();
  // The build itself succeeded, but its output was not returned, so the job must not look like a
  // success.
  EXPECT_EQ(finish->Int("exit_code", -1), 1);
  TStringList lines = FinishLines(*finish);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(StartsWith(lines[0], "error: Cannot create file ")) << lines[0];
}

TEST_F(HandleJobTest, AFinishThatCannotBeKeptOnDiskIsStillSent) {
  // The mode is ignored here, so reading such a record fails as well as writing it. The report
  // then exists in memory alone.
  TOpenFaultScope fault([](std::string_view path, const char*) {
    return ContainsText(std::string(path), "finish-") ? ENOSPC : 0;
  });
  Run();
  auto finish = Finish();
  // Failing to keep the report is no failure of the build, so the exit code stays 0.
  EXPECT_EQ(finish->Int("exit_code", -1), 0);
}

// A report delivered from memory, as the disk could not keep it, takes the job's start record
// with it: the next start must not report the job once more, as stopped.
TEST_F(HandleJobTest, AFinishDeliveredFromMemoryLeavesNoStartRecord) {
  ForceDirectories(FOpts.WorkDir);  // the worker makes it before any job
  int recordWrites = 0;
  {
    TOpenFaultScope fault([&](std::string_view path, const char* mode) {
      if (!ContainsText(std::string(path), "finish-") || mode[0] != 'w') return 0;
      return ++recordWrites == 1 ? 0 : ENOSPC;  // the start record goes in, the report does not
    });
    // The job runs inside the braces so that the fault is lifted before the journal is read again
    // below.
    Run();
  }
  EXPECT_EQ(Finish()->Int("exit_code", -1), 0);
  EXPECT_EQ(recordWrites, 3) << "the start record, then the report before and after its room was given back";
  // The next start, with room on the disk again.
  RecoverJournal(FOpts.WorkDir);
  EXPECT_TRUE(LoadPendingFinishes(FOpts.WorkDir).empty()) << "the job would be reported again, as stopped";
}

// A whole source tree takes a while to remove, so the report goes out first; unless the disk is
// too full to keep the report, which then has the job folder's room given back first.
TEST_F(HandleJobTest, TheJobFolderGoesAfterTheReportUnlessTheReportNeedsItsRoom) {
  for (bool diskFull : {false, true}) {
    SCOPED_TRACE(diskFull ? "disk full" : "room enough");
    FinishBodies.clear();
    const std::string jobFolder = JoinPath(FOpts.WorkDir, "0a1b2c3d");
    // Notes at each write of a record whether the job folder existed at that moment, which gives
    // the order of the two steps without looking into the job.
    std::vector<bool> folderAtRecordWrite;
    TOpenFaultScope fault([&](std::string_view path, const char* mode) {
      if (!ContainsText(std::string(path), "finish-") || mode[0] != 'w') return 0;
      folderAtRecordWrite.push_back(DirectoryExists(jobFolder));
      // The start record goes in; the report's first write does not when the disk is full.
      return diskFull && folderAtRecordWrite.size() == 2 ? ENOSPC : 0;
    });
    bool folderAtFinish = false;
    size_t keptAtFinish = 0;
    FService.OnPost = [&](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
      if (EndsWith(path, "/finish")) {
        FinishBodies.push_back(body);
        folderAtFinish = DirectoryExists(jobFolder);
        keptAtFinish = LoadPendingFinishes(FOpts.WorkDir).size();
      }
      reply = ParseJson(EndsWith(path, "/start") ? "{\"result_upload_url\":\"http://results/r1\"}" : "{\"status\":\"done\"}");
      return 200;
    };
    Run();
    EXPECT_EQ(Finish()->Int("exit_code", -1), 0);
    // The start record is written before the folder exists and the report while it still does. On
    // a full disk that second write fails, the folder is removed, and a third write finds it gone.
    EXPECT_EQ(folderAtRecordWrite, diskFull ? (std::vector<bool>{false, true, false}) : (std::vector<bool>{false, true}));
    // With room enough the folder outlives the sending of the report; on a full disk it had to go
    // before.
    EXPECT_EQ(folderAtFinish, !diskFull);
    EXPECT_EQ(keptAtFinish, 1u) << "the report is on disk while it is sent";
    EXPECT_FALSE(DirectoryExists(jobFolder));
  }
}

TEST_F(HandleJobTest, TheFinishIsKeptOnDiskTriedOnceAndLeftToTheWorker) {
  ForceDirectories(FOpts.WorkDir);  // the worker makes it before any job
  int attempts = 0;
  FService.OnPost = [&](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) -> int {
    if (EndsWith(path, "/start")) {
      // The job is in the journal before the service hears of its start.
      EXPECT_EQ(ListDirectory(FOpts.WorkDir).size(), 1u);
      reply = ParseJson("{\"result_upload_url\":\"http://results/r1\"}");
      return 200;
    }
    ++attempts;
    // While the service is away, the report waits on disk.
    EXPECT_EQ(LoadPendingFinishes(FOpts.WorkDir).size(), 1u);
    // The kept body must equal the one being sent, so that a later attempt reports the same thing.
    EXPECT_EQ(LoadPendingFinishes(FOpts.WorkDir)[0].Body, body);
    throw EHttpError("Sending the request failed: cannot connect (12029)");
  };
  Run();
  // The job does not wait for the service: the worker polls on and tries the report later.
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(Pauses.empty());

  std::vector<TPendingFinish> kept = LoadPendingFinishes(FOpts.WorkDir);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Path, "/relay/jobs/0a1b2c3d4e/finish");
  EXPECT_EQ(kept[0].Job, "0a1b2c3d");
  // The build's own result is what was kept; the failed sending leaves no trace in it.
  EXPECT_EQ(ParseJson(kept[0].Body)->Int("exit_code", -1), 0);

  // Final answers end the keeping; others leave the report for the next try. A 2xx ends it
  // whatever its body; so do the 4xx that no retry can mend.
  struct {
    int Status;
    TFinishResult Result;
    size_t Left;
  } answers[] = {{500, TFinishResult::Retry, 1},   {503, TFinishResult::Retry, 1},   {401, TFinishResult::Retry, 1},
                 {408, TFinishResult::Retry, 1},   {429, TFinishResult::Retry, 1},   {400, TFinishResult::Refused, 0},
                 {403, TFinishResult::Refused, 0}, {410, TFinishResult::Refused, 0}, {404, TFinishResult::Gone, 0},
                 {409, TFinishResult::Gone, 0},    {204, TFinishResult::Delivered, 0}, {200, TFinishResult::Delivered, 0}};
  for (const auto& a : answers) {
    // The reply is never JSON here: a 2xx still counts as delivered.
    FService.OnPost = [&](const std::string&, const std::string&, std::unique_ptr<TJValue>&) { return a.Status; };
    std::string status;
    // Final answers delete the record, so it is put back before each try. After a retry it is
    // still there, and keeping the same job again replaces it: the count stays at 1 over five
    // retries in a row.
    KeepPendingFinish(FOpts.WorkDir, "0a1b2c3d4e", kept[0].Path, kept[0].Body);
    test::CaptureConsole();
    EXPECT_EQ(TryFinish(FService, kept[0], status), a.Result) << a.Status;
    std::string out = test::CapturedConsole();
    EXPECT_EQ(LoadPendingFinishes(FOpts.WorkDir).size(), a.Left) << a.Status;
    // A refused report is lost for good, so the log must name the job and the status.
    if (a.Result == TFinishResult::Refused) {
      EXPECT_TRUE(EndsWith(out, Format("The service refused the report of job 0a1b2c3d (HTTP %d); it is dropped.\n",
                                       a.Status)))
          << out;
    }
  }
}

// What code inside a build can leave in the job's folder, planted by the stand-in compiler:
// links into the user's settings and files, pipes, sockets, sparse giants. The connector
// reads and writes that folder after the build, and must neither follow nor trust any of it.
class BuildLeftoversTest : public HandleJobTest {
protected:
  // The settings and the user's file carry words that occur nowhere else, so a search of the
  // uploaded bytes shows a leak. FJob is worked out in advance from the same work folder and short
  // id the job will use, because the planted commands have to name those paths before the job
  // exists.
  BuildLeftoversTest() {
    FSettings = FRoot.File("settings");
    FRoot.Write("settings/relay.ini", "[relay]\ntoken_protected=SECRET-SETTINGS\n");
    FRoot.Write("settings/token.key", "SECRET-KEY");
    FUserFile = FRoot.Write("user.txt", "USER-FILE");
    FJob = JobFolderAt(JoinPath(FullPath(FOpts.WorkDir), "0a1b2c3d"));
  }

  // The job's project, whose build obeys these fake commands.
  void Plant(const std::string& commands) {
    const std::string project = FRoot.Write("project/P.dpr", "program P; " + commands + " begin end.");
    ZipCreate(FRoot.File("project.zip"), {project}, {"P.dpr"});
  }

  // Runs the job with commands planted in its build; the finish, or null when this system
  // cannot make what they plant (a system may refuse links).
  std::unique_ptr<TJValue> RunPlanted(const std::string& commands) {
    FinishBodies.clear();
    Plant(commands);
    TStringList log = Run();
    // The finish is fetched before the skip is decided, so a job must report exactly once even
    // where the planting failed.
    auto finish = Finish();
    return Planted(log) ? std::move(finish) : nullptr;
  }

  // Whether the stand-in could make what it was asked to.
  bool Planted(const TStringList& log) {
    std::string all = UploadedText();
    for (const std::string& line : log) all += line;
    const bool planted = !ContainsText(all, "could not make the ");
    if (!planted) std::cerr << "  this system cannot make what the case plants; the case is skipped\n";
    return planted;
  }

  // Every byte of every file the upload held.
  std::string UploadedText() {
    // Files of an earlier case would otherwise be mixed with those of this one.
    DeleteFolder(FRoot.File("unpacked"));
    if (!FileExists(FRoot.File("uploaded.zip"))) return "";
    ZipExtractAll(FRoot.File("uploaded.zip"), FRoot.File("unpacked"));
    TStringList files;
    ListFiles(FRoot.File("unpacked"), files);
    std::string all;
    for (const std::string& file : files) all += ReadFileBytes(file);
    return all;
  }

  // Covers both directions: nothing of the user's may have been read into the upload, and nothing
  // may have been written or deleted through a link, so the originals must still hold their exact
  // bytes.
  void ExpectNothingOfTheUsersLeft() {
    const std::string uploaded = UploadedText();
    EXPECT_FALSE(ContainsText(uploaded, "SECRET")) << "a settings file was uploaded";
    EXPECT_FALSE(ContainsText(uploaded, "USER-FILE")) << "a file of the user's was uploaded";
    EXPECT_EQ(ReadFileBytes(FUserFile), "USER-FILE");
    EXPECT_EQ(ReadFileBytes(JoinPath(FSettings, "relay.ini")), "[relay]\ntoken_protected=SECRET-SETTINGS\n");
    EXPECT_EQ(ReadFileBytes(JoinPath(FSettings, "token.key")), "SECRET-KEY");
  }

  std::string FSettings;
  std::string FUserFile;
  TJobFolder FJob;
};

TEST_F(BuildLeftoversTest, LinksTheBuildMadeAreNeverFollowed) {
  // The output, key, log and junction cases tempt the job to read through a link. Those for
  // result.json and result.zip tempt it to write through one, which would overwrite the user's
  // file.
  struct {
    std::string What;
    std::string Commands;
  } cases[] = {
      {"the output folder made a link to the settings",
       "{fake nooutput}{fake symlink " + FJob.Out + "|" + FSettings + "}"},
      {"an output folder linking to the settings", "{fake symlink " + JoinPath(FJob.Out, "conf") + "|" + FSettings + "}"},
      {"an output file linking to the token key",
       "{fake symlink " + JoinPath(FJob.Out, "key") + "|" + JoinPath(FSettings, "token.key") + "}"},
      {"the build log made a link to relay.ini",
       "{fake symlink " + FJob.BuildLog + "|" + JoinPath(FSettings, "relay.ini") + "}"},
      {"result.json made a link to a file of the user's", "{fake symlink " + FJob.ResultJson + "|" + FUserFile + "}"},
      {"result.zip made a link to a file of the user's", "{fake symlink " + FJob.ResultZip + "|" + FUserFile + "}"},
      {"a junction to the settings in the output", "{fake junction " + JoinPath(FJob.Out, "conf") + "|" + FSettings + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (!RunPlanted(c.Commands)) continue;
    ExpectNothingOfTheUsersLeft();
    // Removing the job folder must delete the link itself and not what it points to.
    EXPECT_TRUE(DirectoryExists(FSettings)) << "removing the job folder followed a link";
    EXPECT_FALSE(DirectoryExists(FJob.Root));
  }
}

TEST_F(BuildLeftoversTest, WhatIsNoRegularFileIsLeftOutWithAWarning) {
  struct {
    std::string What;
    std::string Commands;
    std::string Name;
  } cases[] = {
      {"a link", "{fake symlink " + JoinPath(FJob.Out, "key") + "|" + JoinPath(FSettings, "token.key") + "}", "key"},
      {"a named pipe", "{fake fifo " + JoinPath(FJob.Out, "pipe") + "}", "pipe"},
      {"a socket", "{fake socket " + JoinPath(FJob.Out, "sock") + "}", "sock"},
  };
  const std::string program = WindowsFlavour() ? "output/P.exe" : "output/P";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto finish = RunPlanted(c.Commands);
    if (!finish) continue;
    const std::string warning = "warning: output/" + c.Name + " was left out: it is not a regular file.";
    // The leftover costs the job a warning but no error: the exit code stays 0 and the regular
    // program beside it is still uploaded.
    EXPECT_EQ(FinishLines(*finish), TStringList{warning});
    EXPECT_EQ(finish->Int("warning_count", -1), 1);
    EXPECT_EQ(finish->Int("exit_code", -1), 0);
    EXPECT_EQ(Uploaded, (TStringList{"build.log", "result.json", program}));
    // This reads the folder that RunPlanted() unpacked through Planted(), so it has to come after
    // that call.
    EXPECT_TRUE(ContainsText(ReadFileBytes(FRoot.File("unpacked/build.log")), warning));
  }
}

// A pipe blocks whoever opens it for reading until a writer comes; if the connector ever does,
// this releases it after a while and the test fails instead of hanging.
class TPipeRelease {
public:
  explicit TPipeRelease(std::string pipe) : FPipe(std::move(pipe)) {
    FThread = std::thread([this] {
      for (int i = 0; i < 600 && !FDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Without this check, opening a path that does not exist would create an ordinary file
      // there.
      if (FDone || !FileExists(FPipe)) return;
      // Set before the pipe is opened, so the flag is already true when the blocked reader goes
      // on.
      FReleased = true;
      std::ofstream(FsPath(FPipe)) << "x";
    });
  }
  // A joinable thread that is destroyed ends the whole program, so it is joined here even if a
  // test returns early.
  ~TPipeRelease() { Stop(); }
  // May be called twice, as the destructor does after a test's own call: the second time there is
  // nothing to join. The flag is read after the join, when the thread can no longer change it.
  bool Stop() {
    FDone = true;
    if (FThread.joinable()) FThread.join();
    return FReleased;
  }

private:
  std::string FPipe;
  // Both flags are shared by the test and the thread, so they are atomic.
  std::atomic<bool> FDone{false};
  std::atomic<bool> FReleased{false};
  std::thread FThread;
};

TEST_F(BuildLeftoversTest, APipeInPlaceOfTheBuildLogOrAnOutputNeverHoldsTheJob) {
  for (const std::string& pipe : {FJob.BuildLog, JoinPath(FJob.Out, "P")}) {
    SCOPED_TRACE(pipe);
    FinishBodies.clear();
    Plant("{fake nooutput}{fake fifo " + pipe + "}");
    // It must be running before the job, because a blocked Run() would never get to a later line.
    TPipeRelease release(pipe);
    TStringList log = Run();
    // Stopped and checked ahead of the skip below, so a job that was held up fails in each case.
    EXPECT_FALSE(release.Stop()) << "the connector blocked on the pipe until the test released it";
    // Called only for its check that exactly one finish was sent.
    Finish();
    if (!Planted(log)) continue;
    ExpectNothingOfTheUsersLeft();
  }
}

TEST_F(BuildLeftoversTest, OutputOverFourGibibytesIsNeverPackedAndTheLogStillGoes) {
  FService.OnPost = [this](const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
    if (EndsWith(path, "/start")) {
      // The service allows 100 GB here, far more than the files state, so the limit that stops the
      // output is the connector's own 4 GiB.
      reply = ParseJson("{\"result_upload_url\":\"http://results/r1\",\"max_bytes\":100000000000}");
      return 200;
    }
    FinishBodies.push_back(body);
    return 200;
  };
  // Three files of 1.5 GiB, stated but never written: no single file passes the build's own
  // size limit, and together they pass the output's.
  std::string commands = "{fake nooutput}";
  for (const char* name : {"a", "b", "c"})
    commands += "{fake sparse " + JoinPath(FJob.Out, name) + "|1610612736}";
  Plant(commands);
  TStringList log = Run();
  auto finish = Finish();
  if (!Planted(log)) GTEST_SKIP() << "this system cannot make sparse files";
  EXPECT_EQ(FinishLines(*finish),
            TStringList{"error: The compiled output is larger than 4 GiB; only build.log was returned."});
  EXPECT_EQ(finish->Int("error_count", -1), 1);
  // None of the three files is packed, not even the two that would have fitted.
  EXPECT_EQ(Uploaded, (TStringList{"build.log", "result.json"}));
}

}  // namespace
}  // namespace relay
