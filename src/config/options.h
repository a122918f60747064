// The effective settings of one run, copied by value wherever they are needed.
#pragma once

#include <cstdint>
#include <string>

namespace relay {

struct TRelayOptions {
  std::string ConfigFile;
  std::string Server;
  std::string Token;  // the machine token in clear; held in memory only
  std::string WorkDir;
  std::string FpcOption;
  std::string DelphiOption;
  std::string RsVars;
  std::string LogFile;  // every log line also goes here when not empty
  bool AllowBuildEvents = false;
  bool ScanSources = false;
  bool ConfineBuilds = false;
  std::string AllowRead;  // folders builds may read besides the system's, separated by ";"
  int64_t BuildMemoryLimit = int64_t{4} << 30;  // bytes each process of a confined build may map
  int64_t MaxBuildMinutes = 60;                 // caps the time the service gives a job
  std::string BuildUser = "nobody";             // the account a root connector builds as
  bool KeepJobs = false;
  bool Once = false;
  std::string Autostart;  // the value of the autostart command; never stored
};

}  // namespace relay
