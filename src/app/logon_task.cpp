// The XML form of a logon task.
#include "app/logon_task.h"

namespace relay {

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Element(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + Escaped(text) + "</" + name + ">";
}

}  // namespace

std::string LogonTaskXml(const TLogonTask& task, const std::string& user) {
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>" + Element("Description", task.Description) + "</RegistrationInfo>\n"
         "  <Triggers><LogonTrigger><Enabled>true</Enabled>" + Element("UserId", user) +
         "</LogonTrigger></Triggers>\n"
         "  <Principals><Principal id=\"Author\">" + Element("UserId", user) +
         "<LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
         "    <RestartOnFailure>" + Element("Interval", kLogonTaskRestartInterval) +
         Element("Count", std::to_string(kLogonTaskRestarts)) + "</RestartOnFailure>\n"
         "    <Hidden>true</Hidden>\n"
         "    <Enabled>true</Enabled>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\"><Exec>" + Element("Command", task.Program) +
         Element("Arguments", task.Arguments) + Element("WorkingDirectory", task.WorkingDir) +
         "</Exec></Actions>\n"
         "</Task>\n";
}

}  // namespace relay
