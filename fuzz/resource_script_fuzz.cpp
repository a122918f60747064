// Fuzz target: any bytes as a resource script, judged as the resource compiler would read it
// after the preprocessor, with the preprocessor's text steps checked on their own.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_project_folder.h"
#include "guard/resource_text.h"
#include "guard/source_scan.h"

static const std::string& ProjectFolder() { return relay::fuzz::ProjectFolder("resource"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace relay;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string file = ProjectFolder() + "/res/App.rc";

  // Joining splices and blanking comments never makes a text longer or loses a line break.
  std::string joined = JoinLineSplices(text);
  if (joined.size() > text.size()) abort();
  for (bool cStrings : {false, true}) {
    std::string stripped = StripCComments(joined, cStrings);
    if (stripped.size() > joined.size()) abort();
    size_t breaksBefore = 0, breaksAfter = 0;
    for (char c : joined) breaksBefore += c == '\n';
    for (char c : stripped) breaksAfter += c == '\n';
    if (breaksAfter != breaksBefore) abort();
  }
  PreprocessorRefusal(text);

  std::string message;
  bool passed = ScanResourceText(ProjectFolder(), file, text, message);
  if (passed != message.empty()) abort();
  TIncludeRefs includes;
  std::string again;
  if (ScanResourceLines(ProjectFolder(), file, text, &includes, again) != passed || again != message) abort();
  for (const TIncludeRef& include : includes)
    if (!include.Label || (include.Name.empty() && include.Label->empty())) abort();
  return 0;
}
