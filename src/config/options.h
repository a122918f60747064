// The effective settings of one run, copied by value wherever they are needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  std::string LogFormat;  // of the log file: "text" (or empty) or "json"
  std::string CaFile;     // a CA bundle for TLS (libcurl); empty: the system's store
  std::string Proxy;      // empty: the platform's proxy discovery
  std::string NoProxy;    // hosts that bypass Proxy, separated by commas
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
  // The options of the command line as given, values included, but for --config, --log and
  // the mode words: what a logon task must repeat to run the connector the same way.
  std::vector<std::string> GivenOptions;
};

}  // namespace relay
