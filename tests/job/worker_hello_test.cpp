// The compiler description sent to the service: compact JSON, members in a fixed order.
#include <gtest/gtest.h>

#include "job/worker.h"
#include "support/test_support.h"
#include "toolchains/compiler_fixtures.h"

namespace relay {
namespace {

using test::FakeFpc;
using test::MakeFakeDelphi;
using test::TempDir;

// With nothing found, delphi stays as an empty list while fpc is left out altogether. The os text
// comes from OsDescription, so the expectation holds on whichever system runs the test.
TEST(InfoJsonTest, NothingFound) {
  TCompilerSet set;
  set.Detect("", "off", "off");
  EXPECT_EQ(CompilerInfoJson(set), "{\"delphi\":[],\"os\":\"" + OsDescription() + "\"}");
}

TEST(InfoJsonTest, InstallationsInListOrderAndFreePascalLast) {
  TempDir dir;
  // The folder name 23.0 becomes bds and leads to version 12, and the two compilers give Win32 and
  // Win64.
  test::TFakeDelphi fake = MakeFakeDelphi(dir, "Studio/23.0", {"dcc32.exe", "dcc64.exe"}, true);
  FakeFpc fpc(dir, "fake-fpc", "3.2.2|win64|x86_64");
  TCompilerSet set;
  set.Detect(fake.RsVars, "", fpc.Path());
  EXPECT_EQ(CompilerInfoJson(set),
            "{\"delphi\":[{\"version\":\"12\",\"product\":\"RAD Studio 12 Athens\",\"bds\":\"23.0\","
            "\"platforms\":[\"Win32\",\"Win64\"],\"msbuild\":true}],\"os\":\"" +
                OsDescription() + "\",\"fpc\":{\"version\":\"3.2.2\",\"platforms\":[\"Win64\"],\"mode\":\"delphi\"}}");

  test::TFakeDelphi bare = MakeFakeDelphi(dir, "Tools/Delphi", {"dccaarm64.exe"}, false);
  // Detecting again replaces the earlier findings, fpc included. A folder name that is no known
  // version, here Delphi, stands in for version and bds alike.
  set.Detect(bare.RsVars, "", "off");
  EXPECT_EQ(CompilerInfoJson(set),
            "{\"delphi\":[{\"version\":\"Delphi\",\"product\":\"RAD Studio Delphi\",\"bds\":\"Delphi\","
            "\"platforms\":[\"Android64\"],\"msbuild\":false}],\"os\":\"" +
                OsDescription() + "\"}");
}

}  // namespace
}  // namespace relay
