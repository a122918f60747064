// The logon task's XML: the elements that make it start at logon, hidden, unlimited, escaped.
#include <gtest/gtest.h>

#include "app/logon_task.h"

namespace relay {
namespace {

TEST(LogonTaskXml, RunsAtThisUsersLogonWithoutLimitsAndEscapesEveryText) {
  TLogonTask task;
  task.Description = "Starts <it> & more";
  task.Program = "C:\\Tools & Co\\BrimtallowRelay.exe";
  task.Arguments = "run --log \"C:\\a<b>\\relay.log\"";
  task.WorkingDir = "C:\\Tools & Co";
  std::string xml = LogonTaskXml(task, "HOST\\o'brien");
  const char* expected[] = {
      "<Triggers><LogonTrigger><Enabled>true</Enabled><UserId>HOST\\o&apos;brien</UserId></LogonTrigger></Triggers>",
      "<Principal id=\"Author\"><UserId>HOST\\o&apos;brien</UserId><LogonType>InteractiveToken</LogonType>"
      "<RunLevel>LeastPrivilege</RunLevel></Principal>",
      "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
      // A connector that fails (a network gone at logon, a crash) is started again, three
      // times a minute apart, not left dead until the next logon.
      "<RestartOnFailure><Interval>PT1M</Interval><Count>3</Count></RestartOnFailure>",
      "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
      "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
      "<Hidden>true</Hidden>",
      "<Description>Starts &lt;it&gt; &amp; more</Description>",
      "<Exec><Command>C:\\Tools &amp; Co\\BrimtallowRelay.exe</Command>"
      "<Arguments>run --log &quot;C:\\a&lt;b&gt;\\relay.log&quot;</Arguments>"
      "<WorkingDirectory>C:\\Tools &amp; Co</WorkingDirectory></Exec>",
  };
  for (const char* part : expected) EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  EXPECT_EQ(xml.find("<it>"), std::string::npos);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\"", 0), 0u);
}

}  // namespace
}  // namespace relay
