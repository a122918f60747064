// Windows side of the fake compiler: the wide command line, the environment block, CreateProcessW.
#include <windows.h>
#include <shellapi.h>

#include "fake_platform.h"

namespace fake {

namespace {
// Joins the fake compiler's UTF-8 strings to the wide Windows API. Narrow and Widen convert
// between the two, each asking for the size first and filling the buffer with a second call.
// StartSelf packs its arguments into one line through Quote, and the new copy splits that line
// again in CommandLineArgs.
std::string Narrow(const wchar_t* text, int length = -1) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string r(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, r.data(), n, nullptr, nullptr);
  if (length < 0 && !r.empty()) r.pop_back();  // the terminating zero
  return r;
}

std::wstring Widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring r(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, r.data(), n);
  if (!r.empty()) r.pop_back();
  return r;
}

// Quoted so that the usual splitting gives the argument back.
std::wstring Quote(const std::wstring& arg) {
  std::wstring r = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and a quote. Before other characters they stay as they are.
    r.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    r += c;
  }
  // Doubled, so that an argument ending in a backslash does not escape the closing quote.
  r.append(backslashes * 2, L'\\');
  return r + L"\"";
}
}  // namespace

std::vector<std::string> CommandLineArgs(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; list != nullptr && i < count; ++i) args.push_back(Narrow(list[i]));
  LocalFree(list);
  return args;
}

std::string SelfPath() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return Narrow(buffer, static_cast<int>(n));
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // Entries follow one another, each with its own zero; an empty one ends the block.
  for (const wchar_t* p = block; p != nullptr && *p != 0; p += wcslen(p) + 1) entries.push_back(Narrow(p));
  if (block != nullptr) FreeEnvironmentStringsW(block);
  return entries;
}

bool StartSelf(const std::vector<std::string>& args) {
  std::wstring self = Widen(SelfPath());
  std::wstring line = Quote(self);
  for (const std::string& a : args) line += L" " + Quote(Widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return false;
  // Closing the handles does not stop the copy; it runs on alone.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace fake
