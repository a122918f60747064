// Fuzz target: arbitrary bytes as a project file under every switch setting, and as XML text.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_project_folder.h"
#include "guard/project_scan.h"
#include "guard/xml_text.h"
#include "os/files.h"

// The folder outlives a single input, so App.dproj is overwritten in place on every call.
static const std::string& ProjectFolder() { return relay::fuzz::ProjectFolder("project"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace relay;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string file = ProjectFolder() + "/App.dproj";
  WriteFileBytes(file, bytes);

  for (bool allowEvents : {false, true})
    for (bool scanSources : {false, true}) {
      std::string message;
      bool passed = ScanProjectFile(
          ProjectFolder(), file,
          {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = allowEvents, .ScanSources = scanSources},
          message);
      // A pass must leave the message empty and a refusal must fill it; the string is new each
      // round, so text from an earlier setting cannot count.
      if (passed != message.empty()) abort();
    }
  std::string message;
  // Takes the folder rather than a file, so it depends on App.dproj having been written above.
  bool passed =
      ScanProject(ProjectFolder(),
                  {.Platform = "Win64", .Config = "Debug", .AllowBuildEvents = false, .ScanSources = true}, message);
  if (passed != message.empty()) abort();

  std::string stripped = StripXmlComments(bytes);
  // Searching the output also catches an opening mark formed when the text on both sides of a
  // removed comment joins up.
  if (stripped.size() > bytes.size() || stripped.find("<!--") != std::string::npos) abort();
  if (DecodeXmlReferences(bytes).size() > bytes.size()) abort();
  std::string value = AttributeValue(bytes, "Project");
  if (value.size() > bytes.size()) abort();
  // No verdict is known for arbitrary bytes, so only a crash or hang counts here.
  HasBuildEvent(bytes);
  // Restarts one byte after each opening bracket, so brackets inside a tag are tried too; a result
  // equal to the size is accepted.
  for (size_t open = bytes.find('<'); open != std::string::npos; open = bytes.find('<', open + 1))
    if (XmlTagEnd(bytes, open) > bytes.size()) abort();
  return 0;
}
