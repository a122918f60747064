// The one inside-the-project test for references.
#include "guard/path_rules.h"

#include "os/files.h"
#include "os/paths.h"

namespace relay {

bool IsAbsolutePath(const std::string& text) {
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\') return true;
  return text.size() > 1 && text[1] == ':';
}

bool IsInsideProject(const std::string& projectFolder, const std::string& baseFolder, const std::string& reference) {
  std::string ref = Trim(reference);
  if (ref.empty() || IsAbsolutePath(ref)) return false;
  // Nothing is ever expanded: whatever a variable or property would stand for is unknown here.
  // Free Pascal fills "$NAME$" from the environment and a leading "~" with the home folder.
  if (ref.find('%') != std::string::npos || ref.find('$') != std::string::npos || ref.front() == '~') return false;
  std::string projectPath = IncludeTrailingDelim(FullPath(projectFolder));
  // Backslashes separate on every platform, because the compilers read them that way.
  std::string candidate = FullPath(JoinPath(baseFolder, ToNativeSeparators(ref)));
  return PathStartsWith(candidate, projectPath) || SamePath(candidate, ExcludeTrailingDelim(projectPath));
}

bool CheckInsideProject(const std::string& projectFolder, const std::string& baseFolder, const std::string& reference,
                        const std::string& label, std::string& message) {
  message.clear();
  if (IsInsideProject(projectFolder, baseFolder, reference)) return true;
  message = Format("%s refers to \"%s\", which is outside the project. A job may only use the files in its zip.",
                   label.c_str(), reference.c_str());
  return false;
}

}  // namespace relay
