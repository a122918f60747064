// The test program's own path on Windows.
#include "os/win_support.h"
#include "support/test_support.h"

namespace relay::test {

std::string TestExecutable() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return relay::Utf8FromWide(std::wstring(buffer, n));
}

}  // namespace relay::test
