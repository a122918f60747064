// POSIX path rules: "/" separates, names compare exactly, full paths are formed lexically.
#include "base/paths.h"

#include "base/files.h"
#include "base/text.h"

namespace relay {

char PathDelim() { return '/'; }
bool IsPathDelim(char c) { return c == '/'; }
bool PathNamesIgnoreCase() { return false; }

std::string FullPath(std::string_view path) {
  std::string whole = (!path.empty() && path[0] == '/') ? std::string(path) : JoinPath(CurrentDir(), path);
  TStringList kept;
  for (const std::string& segment : SplitString(whole, '/')) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  std::string r = "/" + JoinStrings(kept, "/");
  // A trailing separator of the input is kept, as GetFullPathNameW keeps it.
  if (r.size() > 1 && !path.empty() && path.back() == '/') r += '/';
  return r;
}

std::string LongPathForm(std::string_view path) { return std::string(path); }

std::string FolderOfFile(std::string_view path) {
  std::string folder = ExtractFileDir(path);
  if (folder.empty() && !path.empty() && path[0] == '/') folder = "/";
  return folder;
}

}  // namespace relay
