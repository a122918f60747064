// A test server written in Python, started by a test as a child process and stopped with it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace relay::test {

// A running Python program; destroying it ends it where the platform allows (under Wine a
// Linux process cannot be ended from Windows code: the servers stop themselves).
class TPythonProcess {
public:
  virtual ~TPythonProcess() = default;
};

// Starts python3 with these arguments (paths already in PythonPath form); null and a
// reason in error when it cannot be started.
std::unique_ptr<TPythonProcess> StartPython(const std::vector<std::string>& args, std::string& error);
// True when the test program runs under Wine.
bool RunningUnderWine();
// A path as the Python interpreter sees it (under Wine: the Linux path of a Windows path).
std::string PythonPath(const std::string& path);

// Runs script --port-file F --stop-file S and waits until it has written its "name=port"
// lines to F. The destructor creates S, which the script watches, then ends the process.
class TPythonServer {
public:
  explicit TPythonServer(const std::string& script);
  ~TPythonServer();
  TPythonServer(const TPythonServer&) = delete;
  TPythonServer& operator=(const TPythonServer&) = delete;

  bool Running() const { return !FPorts.empty(); }
  const std::string& Error() const { return FError; }
  int Port(const std::string& name) const;
  // A file the server wrote beside its port file.
  std::string File(const std::string& name) const { return FDir.File(name); }

private:
  TempDir FDir;
  std::unique_ptr<TPythonProcess> FProcess;
  std::map<std::string, int> FPorts;
  std::string FError;
};

}  // namespace relay::test
