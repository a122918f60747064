// Windows logon tasks through the Task Scheduler's COM interface (ITaskService).
#include "app/logon_task.h"

#include <memory>

#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>
#define SECURITY_WIN32
#include <security.h>

#include "base/errors.h"
#include "base/text.h"
#include "os/win_support.h"

namespace relay {

namespace {

// Registers and removes logon tasks by connecting to the scheduler, opening its top folder and
// working on the task by name there. Both operations open a COM scope first and declare it before
// any interface pointer, so that the pointers are released before COM is shut down for the thread.
// Interfaces and strings are held by owning wrappers, which lets any failed step throw without
// leaking. The remaining functions find the program's path and hide its console window.
struct ComReleaser {
  void operator()(IUnknown* p) const {
    if (p != nullptr) p->Release();
  }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComReleaser>;

// Receives an interface from a call that fills a T** out-parameter.
template <class T>
class ComOut {
public:
  explicit ComOut(ComPtr<T>& owner) : Owner(owner) {}
  // The pointer reaches its owner only when this temporary dies, at the end of the full statement.
  // The owner is therefore usable from the next statement on, not within the call that fills it.
  ~ComOut() { Owner.reset(Raw); }
  operator T**() { return &Raw; }

private:
  ComPtr<T>& Owner;
  T* Raw = nullptr;
};

struct BstrFreer {
  void operator()(BSTR b) const { SysFreeString(b); }
};
using ScopedBstr = std::unique_ptr<OLECHAR, BstrFreer>;

// SysAllocString copies the text, so the temporary wide string may go.
ScopedBstr Bstr(const std::string& text) { return ScopedBstr(SysAllocString(WideFromUtf8(text).c_str())); }

// COM stays initialised for this thread while the object lives.
class ComScope {
public:
  ComScope() : Result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    // Every successful CoInitializeEx, including one that found COM already initialised, needs its
    // own CoUninitialize; a failed one must not get any.
    if (SUCCEEDED(Result)) CoUninitialize();
  }
  HRESULT Result;
};

void Check(HRESULT hr, const char* step) {
  if (FAILED(hr))
    throw ERelayError(Format("The Task Scheduler refused (%s): %s", step,
                             WinErrorText(static_cast<DWORD>(hr)).c_str()));
}

ComPtr<ITaskFolder> RootFolder(ComPtr<ITaskService>& service) {
  Check(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                         reinterpret_cast<void**>(static_cast<ITaskService**>(ComOut<ITaskService>(service)))),
        "connect");
  // Empty variants for server, user, domain and password mean the local machine and the current
  // user.
  VARIANT none;
  VariantInit(&none);
  Check(service->Connect(none, none, none, none), "connect");
  ComPtr<ITaskFolder> folder;
  ScopedBstr root = Bstr("\\");
  Check(service->GetFolder(root.get(), ComOut<ITaskFolder>(folder)), "open the task folder");
  return folder;
}

std::string CurrentUserName() {
  wchar_t name[512];
  DWORD size = 512;
  // Domain\user, the form logon triggers and principals take.
  if (!GetUserNameExW(NameSamCompatible, name, &size)) return {};
  return Utf8FromWide(name);
}

}  // namespace

bool LogonTasksSupported() { return true; }

// The account name goes both into the XML and into the call, so the trigger, the principal and the
// registration name the same user. No password is given, because the interactive token logon type
// uses the session the user already has.
void RegisterLogonTask(const TLogonTask& task) {
  ComScope com;
  Check(com.Result, "start COM");
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder = RootFolder(service);
  std::string user = CurrentUserName();
  if (user.empty()) throw ERelayError("The Task Scheduler refused (find the user): " + WinErrorText(GetLastError()));
  ScopedBstr userText = Bstr(user);
  VARIANT userId, none;
  VariantInit(&userId);
  VariantInit(&none);
  // This variant only borrows the string, so it must not be passed to VariantClear, which would
  // free it a second time.
  userId.vt = VT_BSTR;
  userId.bstrVal = userText.get();  // still owned by userText
  ComPtr<IRegisteredTask> registered;
  Check(folder->RegisterTask(Bstr(task.Name).get(), Bstr(LogonTaskXml(task, user)).get(), TASK_CREATE_OR_UPDATE,
                             userId, none, TASK_LOGON_INTERACTIVE_TOKEN, none, ComOut<IRegisteredTask>(registered)),
        "register the task");
}

bool RemoveLogonTask(const std::string& name, bool& stillRunning) {
  ComScope com;
  Check(com.Result, "start COM");
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder = RootFolder(service);
  stillRunning = false;
  ComPtr<IRegisteredTask> registered;
  if (SUCCEEDED(folder->GetTask(Bstr(name).get(), ComOut<IRegisteredTask>(registered))) && registered) {
    TASK_STATE state = TASK_STATE_UNKNOWN;
    stillRunning = SUCCEEDED(registered->get_State(&state)) && state == TASK_STATE_RUNNING;
  }
  HRESULT hr = folder->DeleteTask(Bstr(name).get(), 0);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return false;
  Check(hr, "remove the task");
  return true;
}

std::string OwnProgramPath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // Cuts the buffer to the length reported; a failed call reports 0 and gives an empty path.
  path.resize(n);
  return Utf8FromWide(path);
}

void HideOwnConsoleWindow() {
  // Room for two entries is enough, as the call returns the full count even when the list does not
  // fit. A failure returns 0 and also leaves the window alone.
  DWORD processes[2];
  // One process on the console: it was made for us, so no terminal shows our output.
  if (GetConsoleProcessList(processes, 2) != 1) return;
  HWND window = GetConsoleWindow();
  if (window != nullptr) ShowWindow(window, SW_HIDE);
}

}  // namespace relay
