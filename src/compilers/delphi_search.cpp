// Where Delphi installations are looked for: registry roots, then Program Files.
#include "compilers/delphi_install.h"
#include "os/files.h"
#include "os/paths.h"

namespace relay {

// Gathers possible root folders from the registry, then from Program Files, and keeps those whose
// bin folder holds rsvars.bat. Registry finds come first, and a root found both ways stays in the
// list twice.
void AddRegistryRoots(TStringList& roots) { AddRegistryRootsUnder("Software\\Embarcadero\\BDS", roots); }

void AddProgramFilesRoots(TStringList& roots) {
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
    std::string value = GetEnv(variable);
    // An unset variable is skipped, since the path built from it would not lie under Program
    // Files.
    if (value.empty()) continue;
    std::string base = IncludeTrailingDelim(value) + "Embarcadero" + PathDelim() + "Studio" + PathDelim();
    for (const TDirEntry& entry : ListDirectory(base))
      if (entry.IsDir && !entry.IsHiddenOrSystem) roots.push_back(base + entry.Name);
  }
}

TStringList DelphiCandidates() {
  TStringList roots;
  AddRegistryRoots(roots);
  AddProgramFilesRoots(roots);
  TStringList candidates;
  for (const std::string& root : roots) {
    // Registry roots may end with a separator, folder roots don't; both give root\bin\rsvars.bat.
    std::string candidate = IncludeTrailingDelim(root) + "bin" + PathDelim() + "rsvars.bat";
    if (FileExists(candidate)) candidates.push_back(FullPath(candidate));
  }
  return candidates;
}

}  // namespace relay
