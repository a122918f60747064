// The one layout of a job's folder, and the files a failed link leaves in it.
#include "compile/job_folder.h"

#include "base/text.h"
#include "os/paths.h"

namespace relay {

TJobFolder JobFolderAt(const std::string& root) {
  TJobFolder folder;
  folder.Root = ExcludeTrailingDelim(root);
  const std::string base = IncludeTrailingDelim(root);
  folder.InputZip = base + "input.zip";
  folder.Src = base + "src";
  folder.Out = base + "out";
  folder.Dcu = base + "dcu";
  folder.Tmp = base + "tmp";
  folder.BuildLog = base + "build.log";
  folder.ResultJson = base + "result.json";
  folder.ResultZip = base + "result.zip";
  return folder;
}

bool IsLinkerLeftover(const std::string& nameInOutputFolder) {
  const std::string name = AsciiLower(nameInOutputFolder);
  if (name == "ppas.sh" || name == "ppas.bat") return true;
  return StartsWith(name, "link") && EndsWith(name, ".res") && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace relay
