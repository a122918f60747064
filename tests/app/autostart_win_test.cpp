// The autostart command against the real Task Scheduler (Windows, or Wine's stand-in).
#include <gtest/gtest.h>

#include "app/logon_task.h"
#include "app/program.h"
#include "base/errors.h"
#include "os/files.h"
#include "support/test_support.h"

namespace relay {
namespace {

std::string Captured(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

TEST(Autostart_Win, OnRegistersTheTaskAndOffRemovesItOnce) {
  ASSERT_TRUE(LogonTasksSupported());
  test::TempDir dir;
  TRelayOptions opts{};
  opts.ConfigFile = dir.File("relay.ini");
  opts.LogFile = dir.File("logs/relay.log");
  // Without the settings file there is no task: it would start without a token unseen.
  EXPECT_THROW(RunAutostart("on", opts), ERelayError);
  EXPECT_FALSE(DirectoryExists(dir.File("logs")));
  dir.Write("relay.ini", "[relay]\n");
  std::string on = Captured([&] { RunAutostart("on", opts); });
  EXPECT_NE(on.find("The connector now starts hidden when you log on; its log is " + opts.LogFile + "."),
            std::string::npos)
      << on;
  // The log's folder is made now: the hidden run could not say why it failed to open it.
  EXPECT_TRUE(DirectoryExists(dir.File("logs")));
  // Nothing was started by the task in this test, and off says so.
  EXPECT_NE(Captured([&] { RunAutostart("off", opts); })
                .find("The connector no longer starts when you log on; none started at logon is running."),
            std::string::npos);
  EXPECT_NE(Captured([&] { RunAutostart("off", opts); }).find("was not set to start"), std::string::npos);
}

}  // namespace
}  // namespace relay
