// Starting Python on POSIX: posix_spawnp of python3, ended and reaped on destruction.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "support/python_server.h"

// Runs python3 as a child that inherits this program's environment, and gives its process id to an
// object whose destructor asks the child to end and then waits for it.
extern char** environ;

namespace relay::test {

namespace {

class TPosixPythonProcess : public TPythonProcess {
public:
  explicit TPosixPythonProcess(pid_t pid) : FPid(pid) {}
  ~TPosixPythonProcess() override {
    kill(FPid, SIGTERM);
    int status = 0;
    // Blocks until the child has ended; without it the child would stay a zombie.
    waitpid(FPid, &status, 0);
  }

private:
  pid_t FPid;
};

}  // namespace

std::unique_ptr<TPythonProcess> StartPython(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> all = {"python3"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into all, which must not change from here until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = std::string("cannot start python3: ") + std::strerror(rc);
    return nullptr;
  }
  return std::make_unique<TPosixPythonProcess>(pid);
}

std::string PythonPath(const std::string& path) { return path; }

bool RunningUnderWine() { return false; }

}  // namespace relay::test
