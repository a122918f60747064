// The autostart command's rules: the task's command line, the default log, wrong values.
#include <gtest/gtest.h>

#include "app/program.h"
#include "base/errors.h"
#include "config/settings.h"
#include "os/paths.h"

namespace relay {
namespace {

struct TQuoteCase {
  const char* Description;
  std::string Config;
  std::string Log;
  std::string Arguments;
};

TEST(Autostart, ArgumentsAreQuotedAsWindowsProgramsReadThem) {
  const TQuoteCase cases[] = {
      {"plain paths", "C:\\a\\relay.ini", "C:\\a\\relay.log", "run --config \"C:\\a\\relay.ini\" --log \"C:\\a\\relay.log\""},
      {"blanks", "C:\\My Files\\r.ini", "D:\\l o g", "run --config \"C:\\My Files\\r.ini\" --log \"D:\\l o g\""},
      // A backslash before the closing quote would escape it and swallow the next argument.
      {"trailing backslash", "C:\\dir\\", "x", "run --config \"C:\\dir\\\\\" --log \"x\""},
      {"embedded quote", "a\"b", "a\\\"b", "run --config \"a\\\"b\" --log \"a\\\\\\\"b\""},
      {"empty", "", "", "run --config \"\" --log \"\""},
  };
  for (const TQuoteCase& c : cases) {
    SCOPED_TRACE(c.Description);
    EXPECT_EQ(AutostartArguments(c.Config, c.Log), c.Arguments);
  }
}

TEST(Autostart, TheDefaultLogSitsBesideTheDefaultJobsFolder) {
  TRelayOptions opts{};
  opts.ConfigFile = IncludeTrailingDelim("cfg") + "relay.ini";
  opts.WorkDir = "elsewhere";  // a chosen jobs folder does not move the log
  std::string jobs = ExcludeTrailingDelim(DefaultWorkDir(opts.ConfigFile));
  EXPECT_EQ(DefaultAutostartLogFile(opts), IncludeTrailingDelim(ExtractFileDir(jobs)) + "relay.log");
}

TEST(Autostart, TakesOnlyOnOrOff) {
  TRelayOptions opts{};
  for (const char* value : {"", "On", "yes", "1", "of"}) {
    SCOPED_TRACE(value);
    try {
      RunAutostart(value, opts);
      ADD_FAILURE() << "accepted";
    } catch (const ERelayError& e) {
      EXPECT_STREQ(e.what(), "autostart takes on or off");
    }
  }
}

}  // namespace
}  // namespace relay
