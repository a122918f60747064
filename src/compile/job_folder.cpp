// The one layout of a job's folder.
#include "compile/job_folder.h"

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

}  // namespace relay
