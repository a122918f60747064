// The test-only fault seam of file opens.
#include "os/file_faults.h"

#include <cerrno>

namespace relay {

namespace {

TOpenFault& InstalledFault() {
  static TOpenFault fault;
  return fault;
}

}  // namespace

void SetOpenFault(TOpenFault fault) { InstalledFault() = std::move(fault); }

bool OpenFaultHits(std::string_view path, const char* mode) {
  const TOpenFault& fault = InstalledFault();
  if (!fault) return false;
  int code = fault(path, mode);
  if (code == 0) return false;
  errno = code;
  return true;
}

}  // namespace relay
