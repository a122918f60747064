// Windows facts for the compiler search: file names, PATH, the temporary folder.
#include "base/errors.h"
#include "compilers/compiler_set.h"
#include "os/win_support.h"

namespace relay {

std::string FpcExeName() { return "fpc.exe"; }

char PathListSeparator() { return ';'; }

// The connector is a 64-bit program, so the system under it is 64-bit too.
std::string OsDescription() { return "Windows (64-bit)"; }

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH + 1) throw ERelayError("The temporary folder cannot be found.");
  return Utf8FromWide(std::wstring_view(buffer, n));
}

}  // namespace relay
