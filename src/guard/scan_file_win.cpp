// Windows reads for the scans: shared for reading only, disk files only.
#include "guard/scan_file.h"

#include <algorithm>

#include "base/errors.h"
#include "base/text.h"
#include "os/paths.h"
#include "os/win_support.h"

namespace relay {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fileName) {
  throw ERelayError(Format("%s file \"%s\". %s", what, fileName.c_str(), WinErrorText(GetLastError()).c_str()));
}

}  // namespace

void CloseScanFolder() {}

TScanFileReader::TScanFileReader(const std::string& fileName) : FFileName(fileName) {
  // The "\\?\" form, as extraction writes: otherwise CON.pas or NUL.inc would open a device.
  ScopedHandle file =
      MakeScopedHandle(CreateFileW(WideFromUtf8(LongPathForm(fileName)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) Fail("Cannot open", fileName);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    SetLastError(ERROR_INVALID_PARAMETER);
    Fail("Cannot read", fileName);
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) Fail("Cannot read", fileName);
  CheckScannedSize(fileName, static_cast<uint64_t>(size.QuadPart));
  FSize = static_cast<uint64_t>(size.QuadPart);
  FHandle = reinterpret_cast<intptr_t>(file.release());
}

TScanFileReader::~TScanFileReader() {
  if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

size_t TScanFileReader::ReadSome(char* data, size_t size) {
  // A request over the limit is met in full only by a file the reader then refuses, so the cap
  // never makes a short read look like the end.
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, kMaxScannedFileBytes + 1));
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), data, want, &got, nullptr)) Fail("Cannot read", FFileName);
  return got;
}

}  // namespace relay
