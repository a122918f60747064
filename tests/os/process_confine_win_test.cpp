// A confined build on Windows: its job object keeps it off the desktop, and an elevated
// connector's builds run without administrator rights, which the child itself reports.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "os/files.h"
#include "os/process.h"
#include "os/sandbox.h"
#include "os/win_support.h"
#include "support/test_support.h"

namespace relay {
namespace {

RELAY_CHILD_MODE(report_rights) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BOOL admin = FALSE;
  if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) CheckTokenMembership(nullptr, sid, &admin);
  std::printf("admin=%d\n", admin ? 1 : 0);
  return 0;
}

std::string RightsOf(const TConfinement* confinement) {
  test::TempDir dir;
  const std::string log = dir.File("child.log");
  RunProcess(test::TestExecutable(), {"--child=report_rights"}, dir.Path(), nullptr, log, 60000, confinement);
  return Trim(ReadFileBytes(log));
}

DWORD UiLimitsOf(HANDLE job) {
  JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
  QueryInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui, nullptr);
  return ui.UIRestrictionsClass;
}

TEST(ProcessConfineWin, AConfinedBuildsJobKeepsItOffTheDesktop) {
  ScopedHandle confined = CreateBuildJob(true);
  ScopedHandle open = CreateBuildJob(false);
  ASSERT_TRUE(confined && open);
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (wine && UiLimitsOf(confined.get()) == 0) GTEST_SKIP() << "Wine does not keep a job's UI limits";
  EXPECT_EQ(UiLimitsOf(confined.get()), kBuildUiLimits);
  EXPECT_EQ(UiLimitsOf(open.get()), 0u);
}

TEST(ProcessConfineWin, AnElevatedConnectorsBuildsHaveNoAdministratorRights) {
  if (!RunningAsAdministrator()) GTEST_SKIP() << "the connector is not elevated here";
  TConfinement confinement;
  EXPECT_EQ(RightsOf(&confinement), "admin=0");
  // With --no-confine the build keeps the connector's own rights.
  EXPECT_EQ(RightsOf(nullptr), "admin=1");
}

}  // namespace
}  // namespace relay
