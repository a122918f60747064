// UTF-8/UTF-16 conversion and error texts for the Windows platform files.
#include "os/win_support.h"

namespace relay {

// Converts text between code pages and UTF-16 in two passes, the first asking for the length and
// the second filling a string of that size. The UTF-8 helpers and WinErrorText go through this one
// pair of conversions.
std::wstring WideFromCodePage(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  // A failed length query gives an empty string, the same result as empty input, so callers cannot
  // tell the two apart.
  if (n <= 0) return std::wstring();
  std::wstring r(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), r.data(), n);
  return r;
}

std::string CodePageFromWide(UINT codePage, std::wstring_view text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), r.data(), n, nullptr, nullptr);
  return r;
}

std::wstring WideFromUtf8(std::string_view text) { return WideFromCodePage(CP_UTF8, text); }

std::string Utf8FromWide(std::wstring_view text) { return CodePageFromWide(CP_UTF8, text); }

std::string WinErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocates the message with LocalAlloc, so LocalFree must release it on each way
  // out.
  std::unique_ptr<void, LocalFreer> owner(buffer);
  // Codes without a system message still yield text, such as "System error 12345" for 12345.
  if (n == 0 || buffer == nullptr) return "System error " + std::to_string(code);
  std::wstring text(buffer, n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return Utf8FromWide(text);
}

}  // namespace relay
