// Windows process runner: the child starts suspended inside a kill-on-close job object.
#include "os/process.h"

#include <algorithm>

#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "os/sandbox.h"
#include "os/stop_request.h"
#include "os/win_support.h"
#include <memory>
#include <thread>
#include <shellapi.h>

namespace relay {

namespace {

/*
 * Why a job object, and why the child starts suspended.
 *
 * Compilers and MSBuild start processes of their own (node reuse, background helpers),
 * and Windows keeps no process tree: ending a process leaves its children running, and
 * nothing ties them to us. A job object is the only handle on "everything this program
 * started". A process placed in a job drags every process it creates in afterwards, so the
 * child is created suspended, put into the job, and only then allowed to run: a child that
 * ran first could start a helper that escapes the job before the assignment.
 *
 * The job is limited with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: when the last handle to the
 * job closes, every process in it is killed. We hold the only handle, so if the connector
 * itself dies (Ctrl+C, a crash, Task Manager) the system closes the handle and the build
 * dies with it; on a normal return we terminate the job explicitly before closing it.
 * JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION keeps a crashing compiler from sitting in an
 * error-report dialog that nobody will see until the time limit runs out.
 */
constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
static_assert(kCreationFlags == 0x08000404);

SECURITY_ATTRIBUTES InheritableHandle() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return sa;
}

// The connector's own token with the Administrators group for deny only and every privilege
// but change-notify removed, so that a build never has more than a normal user's rights.
// Null when the connector is not elevated (its own token is then no more than that).
ScopedHandle BuildToken(bool confined) {
  if (!confined || !RunningAsAdministrator()) return nullptr;
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY, &own))
    throw ERelayError(Format("Cannot restrict the build's rights (error %lu).", GetLastError()));
  ScopedHandle ownToken(own);
  BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sidBuffer;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sidBuffer, &sidSize))
    throw ERelayError(Format("Cannot restrict the build's rights (error %lu).", GetLastError()));
  SID_AND_ATTRIBUTES denied{sidBuffer, 0};
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(ownToken.get(), DISABLE_MAX_PRIVILEGE, 1, &denied, 0, nullptr, 0, nullptr, &restricted))
    throw ERelayError(Format("Cannot restrict the build's rights (error %lu).", GetLastError()));
  return ScopedHandle(restricted);
}

// Every non-empty entry followed by a NUL, then one more NUL.
std::wstring EnvironmentBlock(const TStringList& env) {
  std::wstring block;
  for (const std::string& entry : EnvironmentEntries(env)) {
    block += WideFromUtf8(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Terminates and closes the job when RunProcess leaves, however it leaves: nothing the
// child started may outlive the call.
class JobGuard {
public:
  explicit JobGuard(ScopedHandle job) : FJob(std::move(job)) {}
  ~JobGuard() {
    if (FJob) TerminateJobObject(FJob.get(), kKilledExitCode);
  }
  JobGuard(const JobGuard&) = delete;
  JobGuard& operator=(const JobGuard&) = delete;
  HANDLE Get() const { return FJob.get(); }

private:
  ScopedHandle FJob;
};

}  // namespace

TRunResult RunProcess(const std::string& exe, const TStringList& args, const std::string& workDir,
                      const TStringList* env, const std::string& logFile, int64_t timeoutMs,
                      const TConfinement* confinement) {
  // Files are not confined here: the job object, its UI limits and the restricted token are
  // what a confined build gets on Windows.
  const bool confined = confinement != nullptr;
  TRunResult result;
  const DWORD limit = static_cast<DWORD>(ClampTimeoutMs(timeoutMs));
  std::wstring commandLine = WideFromUtf8(CommandLineFor(exe, args));
  std::wstring block = env != nullptr ? EnvironmentBlock(*env) : std::wstring();

  SECURITY_ATTRIBUTES sa = InheritableHandle();
  ScopedHandle log = MakeScopedHandle(CreateFileW(WideFromUtf8(logFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) throw CannotCreateLogError(logFile, static_cast<int>(GetLastError()));
  ScopedHandle nullInput = MakeScopedHandle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  JobGuard job(CreateBuildJob(confined));
  ScopedHandle token = BuildToken(confined);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullInput.get();
  si.hStdOutput = log.get();
  si.hStdError = log.get();
  PROCESS_INFORMATION pi{};
  const int64_t start = NowMs();
  BOOL started = token ? CreateProcessAsUserW(token.get(), WideFromUtf8(exe).c_str(), commandLine.data(), nullptr,
                                              nullptr, TRUE, kCreationFlags, env != nullptr ? block.data() : nullptr,
                                              WideFromUtf8(workDir).c_str(), &si, &pi)
                       : CreateProcessW(WideFromUtf8(exe).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        kCreationFlags, env != nullptr ? block.data() : nullptr,
                                        WideFromUtf8(workDir).c_str(), &si, &pi);
  if (!started) throw CannotStartError(exe, static_cast<int>(GetLastError()));
  ScopedHandle process(pi.hProcess), thread(pi.hThread);

  // Should the assignment fail, the job cannot end the child; it is then ended directly.
  bool inJob = job.Get() != nullptr && AssignProcessToJobObject(job.Get(), process.get());
  ResumeThread(thread.get());

  // Waited for in short steps, so that a stop of the connector ends the build at once.
  const int64_t deadline = NowMs() + limit;
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT && !StopRequested() && NowMs() < deadline)
    waited = WaitForSingleObject(process.get(), static_cast<DWORD>(std::min<int64_t>(deadline - NowMs(), 50)));
  if (waited == WAIT_TIMEOUT) {
    result.Stopped = StopRequested();
    result.TimedOut = !result.Stopped;
    if (job.Get() != nullptr) TerminateJobObject(job.Get(), kKilledExitCode);
    if (!inJob) TerminateProcess(process.get(), kKilledExitCode);
    WaitForSingleObject(process.get(), static_cast<DWORD>(kKillGraceMs));
  }
  DWORD code = 0;
  bool known = GetExitCodeProcess(process.get(), &code) && !((result.TimedOut || result.Stopped) && code == STILL_ACTIVE);
  // A killed child that has not finished ending within the grace period counts as killed.
  result.ExitCode = known ? static_cast<int>(code) : kKilledExitCode;
  result.DurationMs = NowMs() - start;
  return result;
}

void ReadEnvironment(TStringList& list) {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) list.push_back(Utf8FromWide(entry));
  FreeEnvironmentStringsW(block);
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

unsigned UsableProcessorCount() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0)
    return static_cast<unsigned>(__builtin_popcountll(processMask));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide.get()[i]));
  return args;
}

}  // namespace relay
