// Windows side of the fake compiler: the wide command line, the environment block, CreateProcessW,
// junctions.
#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

#include <cstring>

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

bool MakeFifo(const std::string&) { return false; }

bool MakeSocket(const std::string&) { return false; }

// A mount-point reparse point, written by hand: the SDK's buffer type is a driver header's.
bool MakeJunction(const std::string& path, const std::string& target) {
  std::wstring link = Widen(path);
  std::wstring substitute = L"\\??\\" + Widen(target);
  std::wstring print = Widen(target);
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const size_t printBytes = print.size() * sizeof(wchar_t);
  const size_t pathBytes = substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
  std::vector<unsigned char> buffer(16 + pathBytes, 0);
  auto put16 = [&](size_t at, size_t value) {
    buffer[at] = static_cast<unsigned char>(value & 0xFF);
    buffer[at + 1] = static_cast<unsigned char>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, 8 + pathBytes);                                // the data after the 8-byte header
  put16(8, 0);                                            // substitute name offset
  put16(10, substituteBytes);                             // and length
  put16(12, substituteBytes + sizeof(wchar_t));           // print name offset
  put16(14, printBytes);                                  // and length
  std::memcpy(buffer.data() + 16, substitute.c_str(), substituteBytes);
  std::memcpy(buffer.data() + 16 + substituteBytes + sizeof(wchar_t), print.c_str(), printBytes);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                            &returned, nullptr);
  CloseHandle(h);
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok != FALSE;
}

}  // namespace fake
