// Windows whole-file reads for the scans: shared for reading only, sized, read until the end.
#include "guard/scan_file.h"

#include <algorithm>

#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/win_support.h"

namespace relay {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fileName) {
  throw ERelayError(Format("%s file \"%s\". %s", what, fileName.c_str(), WinErrorText(GetLastError()).c_str()));
}

}  // namespace

void CloseScanFolder() {}

size_t ReadFileInto(const std::string& fileName, TScanBuffer& buffer) {
  // The "\\?\" form, as extraction writes: otherwise CON.pas or NUL.inc would open a device.
  ScopedHandle file =
      MakeScopedHandle(CreateFileW(WideFromUtf8(LongPathForm(fileName)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) Fail("Cannot open", fileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) Fail("Cannot read", fileName);
  FitScanBuffer(buffer, fileName, static_cast<uint64_t>(size.QuadPart));
  size_t used = 0;
  for (;;) {
    if (used == buffer.Size()) buffer.Double(used);
    DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.Size() - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.Data() + used, want, &got, nullptr)) Fail("Cannot read", fileName);
    if (got == 0) return used;
    used += got;
    CheckScannedSize(fileName, used);  // a file that grows while it is read
  }
}

}  // namespace relay
