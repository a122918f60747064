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
#include "base/win_support.h"

namespace relay {

namespace {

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

ScopedBstr Bstr(const std::string& text) { return ScopedBstr(SysAllocString(WideFromUtf8(text).c_str())); }

// COM stays initialised for this thread while the object lives.
class ComScope {
public:
  ComScope() : Result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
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

void DescribeRun(ITaskDefinition* def, const TLogonTask& task, const std::string& user) {
  ComPtr<IRegistrationInfo> info;
  Check(def->get_RegistrationInfo(ComOut<IRegistrationInfo>(info)), "describe the task");
  Check(info->put_Description(Bstr(task.Description).get()), "describe the task");
  ComPtr<IPrincipal> principal;
  Check(def->get_Principal(ComOut<IPrincipal>(principal)), "set the account");
  Check(principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN), "set the account");
  Check(principal->put_RunLevel(TASK_RUNLEVEL_LUA), "set the account");
  ComPtr<ITaskSettings> settings;
  Check(def->get_Settings(ComOut<ITaskSettings>(settings)), "set the options");
  Check(settings->put_ExecutionTimeLimit(Bstr("PT0S").get()), "set the options");
  Check(settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE), "set the options");
  Check(settings->put_StopIfGoingOnBatteries(VARIANT_FALSE), "set the options");
  Check(settings->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW), "set the options");
  Check(settings->put_Hidden(VARIANT_TRUE), "set the options");
  ComPtr<ITriggerCollection> triggers;
  Check(def->get_Triggers(ComOut<ITriggerCollection>(triggers)), "add the logon trigger");
  ComPtr<ITrigger> trigger;
  Check(triggers->Create(TASK_TRIGGER_LOGON, ComOut<ITrigger>(trigger)), "add the logon trigger");
  ComPtr<ILogonTrigger> logon;
  Check(trigger->QueryInterface(IID_ILogonTrigger, reinterpret_cast<void**>(static_cast<ILogonTrigger**>(
                                                       ComOut<ILogonTrigger>(logon)))),
        "add the logon trigger");
  // Without a user the trigger fires at everyone's logon.
  if (!user.empty()) Check(logon->put_UserId(Bstr(user).get()), "add the logon trigger");
}

void DescribeAction(ITaskDefinition* def, const TLogonTask& task) {
  ComPtr<IActionCollection> actions;
  Check(def->get_Actions(ComOut<IActionCollection>(actions)), "add the program");
  ComPtr<IAction> action;
  Check(actions->Create(TASK_ACTION_EXEC, ComOut<IAction>(action)), "add the program");
  ComPtr<IExecAction> exec;
  Check(action->QueryInterface(IID_IExecAction,
                               reinterpret_cast<void**>(static_cast<IExecAction**>(ComOut<IExecAction>(exec)))),
        "add the program");
  Check(exec->put_Path(Bstr(task.Program).get()), "add the program");
  Check(exec->put_Arguments(Bstr(task.Arguments).get()), "add the program");
  Check(exec->put_WorkingDirectory(Bstr(task.WorkingDir).get()), "add the program");
}

}  // namespace

bool LogonTasksSupported() { return true; }

void RegisterLogonTask(const TLogonTask& task) {
  ComScope com;
  Check(com.Result, "start COM");
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder = RootFolder(service);
  ComPtr<ITaskDefinition> def;
  Check(service->NewTask(0, ComOut<ITaskDefinition>(def)), "make the task");
  std::string user = CurrentUserName();
  DescribeRun(def.get(), task, user);
  DescribeAction(def.get(), task);
  VARIANT userId, none;
  VariantInit(&userId);
  VariantInit(&none);
  ScopedBstr userText = Bstr(user);
  if (!user.empty()) {
    userId.vt = VT_BSTR;
    userId.bstrVal = userText.get();  // still owned by userText
  }
  ComPtr<IRegisteredTask> registered;
  Check(folder->RegisterTaskDefinition(Bstr(task.Name).get(), def.get(), TASK_CREATE_OR_UPDATE, userId, none,
                                       TASK_LOGON_INTERACTIVE_TOKEN, none, ComOut<IRegisteredTask>(registered)),
        "register the task");
}

bool RemoveLogonTask(const std::string& name) {
  ComScope com;
  Check(com.Result, "start COM");
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder = RootFolder(service);
  HRESULT hr = folder->DeleteTask(Bstr(name).get(), 0);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return false;
  Check(hr, "remove the task");
  return true;
}

std::string OwnProgramPath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return Utf8FromWide(path);
}

void HideOwnConsoleWindow() {
  DWORD processes[2];
  // One process on the console: it was made for us, so no terminal shows our output.
  if (GetConsoleProcessList(processes, 2) != 1) return;
  HWND window = GetConsoleWindow();
  if (window != nullptr) ShowWindow(window, SW_HIDE);
}

}  // namespace relay
