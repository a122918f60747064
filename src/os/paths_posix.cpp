// POSIX path rules: "/" separates, names compare exactly, full paths are formed lexically.
#include "os/paths.h"

#include "os/files.h"

namespace relay {

char PathDelim() { return '/'; }
bool IsPathDelim(char c) { return c == '/'; }
bool PathNamesIgnoreCase() { return false; }

namespace {

// Whether a path is already whole and plain: absolute, with no empty, "." or ".." name. Most
// paths the scans form are, and they are given back as they are.
bool IsPlainAbsolutePath(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.find("//") != std::string_view::npos) return false;
  for (size_t dot = path.find("/."); dot != std::string_view::npos; dot = path.find("/.", dot + 1)) {
    size_t after = dot + 2;
    if (after == path.size() || path[after] == '/') return false;
    if (path[after] == '.' && (after + 1 == path.size() || path[after + 1] == '/')) return false;
  }
  return true;
}

}  // namespace

std::string FullPath(std::string_view path) {
  if (IsPlainAbsolutePath(path)) return std::string(path);
  std::string whole = (!path.empty() && path[0] == '/') ? std::string(path) : JoinPath(CurrentDir(), path);
  // Built up name by name: "." is passed over, and ".." cuts the result back to its previous "/".
  std::string r = "/";
  size_t at = 0;
  while (at < whole.size()) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    std::string_view segment(whole.data() + at, end - at);
    at = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      r.resize(r.size() > 1 ? r.rfind('/', r.size() - 2) + 1 : 1);
      continue;
    }
    r.append(segment);
    r += '/';
  }
  // A trailing separator of the input is kept, as GetFullPathNameW keeps it.
  if (r.size() > 1 && (path.empty() || path.back() != '/')) r.pop_back();
  return r;
}

std::string LongPathForm(std::string_view path) { return std::string(path); }

std::string FolderOfFile(std::string_view path) {
  std::string folder = ExtractFileDir(path);
  if (folder.empty() && !path.empty() && path[0] == '/') return std::string(1, '/');
  return folder;
}

}  // namespace relay
