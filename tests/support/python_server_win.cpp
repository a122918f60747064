// Starting Python on Windows: under Wine the Linux interpreter, given Linux paths;
// elsewhere python.exe from PATH.
#include "os/win_support.h"
#include "support/python_server.h"

namespace relay::test {

namespace {

// Wine's own export that names the Linux file behind a Windows path; absent on Windows.
using WineUnixFileName = char* (*)(const wchar_t*);

WineUnixFileName WineUnixFileNameFunction() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  FARPROC function = GetProcAddress(kernel, "wine_get_unix_file_name");
  return reinterpret_cast<WineUnixFileName>(reinterpret_cast<void*>(function));
}

std::wstring QuoteArgument(const std::string& arg) {
  std::wstring wide = WideFromUtf8(arg);
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring quoted = L"\"";
  for (wchar_t c : wide) {
    if (c == L'"') quoted += L'\\';
    quoted += c;
  }
  return quoted + L"\"";
}

// Wine cannot wait for or end a Linux child; the server stops itself through its stop file.
class TWinPythonProcess : public TPythonProcess {
public:
  TWinPythonProcess(HANDLE process, bool underWine) : FProcess(process), FUnderWine(underWine) {}
  ~TWinPythonProcess() override {
    if (!FUnderWine && WaitForSingleObject(FProcess.get(), 10000) != WAIT_OBJECT_0) TerminateProcess(FProcess.get(), 1);
  }

private:
  ScopedHandle FProcess;
  bool FUnderWine;
};

}  // namespace

bool RunningUnderWine() { return WineUnixFileNameFunction() != nullptr; }

std::string PythonPath(const std::string& path) {
  WineUnixFileName unixName = WineUnixFileNameFunction();
  if (unixName == nullptr) return path;
  char* name = unixName(WideFromUtf8(path).c_str());
  if (name == nullptr) return path;
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

std::unique_ptr<TPythonProcess> StartPython(const std::vector<std::string>& args, std::string& error) {
  bool underWine = WineUnixFileNameFunction() != nullptr;
  std::wstring command = underWine ? L"Z:\\usr\\bin\\python3" : L"python";
  for (const std::string& a : args) command += L" " + QuoteArgument(a);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    error = "cannot start Python: " + WinErrorText(GetLastError());
    return nullptr;
  }
  CloseHandle(info.hThread);
  return std::make_unique<TWinPythonProcess>(info.hProcess, underWine);
}

}  // namespace relay::test
