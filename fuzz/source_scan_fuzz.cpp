// Fuzz target: arbitrary bytes as a Pascal source, a resource script and a directive body.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "fuzz_project_folder.h"
#include "guard/source_scan.h"
#include "os/files.h"

static const std::string& ProjectFolder() { return relay::fuzz::ProjectFolder("source"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace relay;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string pas = ProjectFolder() + "/sub/Unit1.pas", rc = ProjectFolder() + "/App.rc";
  ForceDirectories(ProjectFolder() + "/sub");
  WriteFileBytes(pas, bytes);
  WriteFileBytes(rc, bytes);

  std::string message;
  if (!ScanPascalSource(ProjectFolder(), pas, message) && message.empty()) abort();
  if (ScanPascalSource(ProjectFolder(), pas, message) && !message.empty()) abort();
  if (!ScanResourceScript(ProjectFolder(), rc, message) && message.empty()) abort();
  if (!CheckDirective(ProjectFolder(), pas, bytes, message) && message.empty()) abort();

  // The scan text is ASCII without zero bytes, and never longer than the file.
  std::string text = ReadScanText(pas);
  if (text.size() > bytes.size()) abort();
  for (char c : text)
    if (c == 0 || static_cast<unsigned char>(c) > 127) abort();

  std::string rest = bytes;
  for (int i = 0; i < 64 && !rest.empty(); ++i) {
    size_t before = rest.size();
    std::string token = NextToken(rest);
    if (rest.size() > before || token.size() > before) abort();
  }
  return 0;
}
