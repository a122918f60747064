// Child modes of the test program that the process-runner tests start, and their helpers.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "base/text.h"
#include "os/files.h"
#include "os/process.h"
#include "support/test_support.h"

namespace relay::test {

// The test program started as "--child=mode" with these arguments.
inline TStringList ChildArgs(const std::string& mode, const TStringList& args = {}) {
  TStringList all{"--child=" + mode};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Waits (bounded, 60 s) until a file that another process writes has appeared.
inline bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The process id a sleeper child wrote; -1 when there is none.
inline int64_t ReadPidFile(const std::string& path) {
  int64_t pid = -1;
  if (!FileExists(path) || !TryParseInt64(Trim(ReadFileBytes(path)), pid)) return -1;
  return pid;
}

}  // namespace relay::test
