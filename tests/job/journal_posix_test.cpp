// The journal reader takes what stands in the jobs folder as it is: a pipe named like a record
// neither blocks it nor is read, and a link is never followed (its target stays untouched).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/text.h"
#include "job/pending_finish.h"
#include "os/files.h"
#include "os/posix_support.h"
#include "support/test_support.h"

namespace relay {
namespace {

TEST(JournalPosix, APipeOrALinkNamedLikeARecordIsSetAsideUnread) {
  test::TempDir dir;
  const std::string fifo = dir.File("finish-61.pending");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A valid record elsewhere: through the link it would be sent.
  const std::string target = dir.Write("elsewhere/record", "finish\njob\n/relay/jobs/x/finish\n1000\n{}");
  ASSERT_EQ(symlink(target.c_str(), dir.File("finish-62.pending").c_str()), 0);

  testing::internal::CaptureStdout();
  auto loading = std::async(std::launch::async, [&] { return LoadPendingFinishes(dir.Path()); });
  if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the blocked reader go before the test fails, so that it can end.
    ScopedFd writer(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    loading.wait();
    testing::internal::GetCapturedStdout();
    FAIL() << "the reader waited on a pipe";
  }
  std::vector<TPendingFinish> kept = loading.get();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(kept.empty());
  EXPECT_NE(out.find("The kept report finish-61.pending cannot be used (Cannot open file"), std::string::npos) << out;
  EXPECT_NE(out.find("The kept report finish-62.pending cannot be used (Cannot open file"), std::string::npos) << out;
  struct stat st;
  EXPECT_EQ(lstat(dir.File("finish-61.pending.bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(lstat(dir.File("finish-62.pending.bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(target), "finish\njob\n/relay/jobs/x/finish\n1000\n{}");
}

}  // namespace
}  // namespace relay
