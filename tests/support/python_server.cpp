// Starting and stopping the Python test servers, and reading the ports they announce.
#include "support/python_server.h"

#include <chrono>
#include <thread>

#include "base/text.h"
#include "os/files.h"

namespace relay::test {

TPythonServer::TPythonServer(const std::string& script) {
  std::string portFile = FDir.File("ports.txt");
  std::vector<std::string> args = {PythonPath(script), "--port-file", PythonPath(portFile), "--stop-file",
                                   PythonPath(FDir.File("stop"))};
  FProcess = StartPython(args, FError);
  if (!FProcess) return;
  // Waiting for a readiness signal, not for a time: the limit only ends a broken start.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!FileExists(portFile)) {
    if (std::chrono::steady_clock::now() > deadline) {
      FError = "the server did not announce its ports: " + script;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const std::string& line : SplitLines(ReadFileBytes(portFile))) {
    size_t eq = line.find('=');
    int64_t port = 0;
    if (eq != std::string::npos && TryParseInt64(line.substr(eq + 1), port))
      FPorts[line.substr(0, eq)] = static_cast<int>(port);
  }
  if (FPorts.empty()) FError = "no ports in " + portFile;
}

TPythonServer::~TPythonServer() {
  std::string stopFile = FDir.File("stop");
  WriteFileBytes(stopFile, "");
  // The server removes the stop file when it has stopped; its folder must live until then.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FProcess && FileExists(stopFile) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FProcess.reset();
}

int TPythonServer::Port(const std::string& name) const {
  auto it = FPorts.find(name);
  return it == FPorts.end() ? 0 : it->second;
}

}  // namespace relay::test
