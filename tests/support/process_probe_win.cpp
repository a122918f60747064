// Windows process probes for the tests.
#include "os/process.h"
#include "os/win_support.h"
#include "support/process_probe.h"

namespace relay::test {

int64_t CurrentProcessId() { return GetCurrentProcessId(); }

int64_t StartDetachedProcess(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + QuoteArg(a);
  // CreateProcessW may write into the command line it is given, so it gets a mutable buffer of its
  // own.
  std::wstring wide = WideFromUtf8(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(WideFromUtf8(argv[0]).c_str(), wide.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return -1;
  // Closing both handles does not end the child; it runs on, and only its id goes back.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// A process that cannot be opened counts as ended; one still running after 10000 ms gives false.
bool ProcessEnded(int64_t pid) {
  ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return !process || WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

bool StartNewSession() { return false; }

}  // namespace relay::test
