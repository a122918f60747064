// Fuzz target: any bytes as what MSBuild reads from a project file: the XML text steps on their
// own, the bytes as a path property's value, and the bytes set inside a project's property
// group, where the project-file scan judges them as MSBuild would read them.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_project_folder.h"
#include "guard/project_scan.h"
#include "guard/xml_text.h"
#include "os/files.h"

namespace {

using namespace relay;

const std::string& ProjectFolder() { return fuzz::ProjectFolder("msbuild"); }

void CheckTextSteps(std::string_view bytes) {
  if (DecodeMsBuildEscapes(bytes).size() > bytes.size()) abort();
  std::string read = MsBuildReadText(bytes);
  // Property functions hide behind blanks, references and CDATA; what hides them is undone.
  if (HasPropertyReference(bytes, "[") && bytes.find("<![CDATA[") == std::string_view::npos &&
      bytes.find("]]>") == std::string_view::npos && bytes.find('&') == std::string_view::npos &&
      !HasPropertyReference(read, "["))
    abort();
  for (size_t open = bytes.find('<'); open != std::string_view::npos; open = bytes.find('<', open + 1)) {
    std::string_view name = XmlElementName(bytes, open);
    if (name.size() >= bytes.size() - open) abort();
    size_t end = XmlTagEnd(bytes, open);
    if (end > bytes.size() || end < open) abort();
    if (end < bytes.size()) {
      std::string_view tag = bytes.substr(open, end - open + 1);
      if (AttributeValue(tag, "Include").size() > tag.size()) abort();
      if (AttributeNameAsWritten(tag, "Include").size() > tag.size()) abort();
    }
  }
}

void CheckPathValue(std::string_view bytes) {
  std::string message;
  TPathListCheck check{.ProjectFolder = ProjectFolder(),
                       .BaseFolder = ProjectFolder() + "/sub",
                       .PropertyName = "DCC_UnitSearchPath",
                       .Value = std::string(bytes),
                       .Platform = "Win64",
                       .Config = "Debug",
                       .FileLabel = "App.dproj"};
  bool passed = CheckPathList(check, message);
  if (passed != message.empty()) abort();
  if (!passed && message.find("App.dproj") == std::string::npos) abort();
}

void CheckInProject(std::string_view bytes) {
  const std::string file = ProjectFolder() + "/sub/App.dproj";
  ForceDirectories(ProjectFolder() + "/sub");
  WriteFileBytes(file, "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n<PropertyGroup>\n" +
                           std::string(bytes) + "\n</PropertyGroup>\n<ItemGroup><DCCReference Include=\"" +
                           std::string(bytes) + "\"/></ItemGroup>\n</Project>\n");
  for (bool allowEvents : {false, true}) {
    std::string message;
    bool passed = ScanProjectFile(
        ProjectFolder(), file,
        {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = allowEvents, .ScanSources = true}, message);
    if (passed != message.empty()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckTextSteps(bytes);
  CheckPathValue(bytes);
  CheckInProject(bytes);
  return 0;
}
