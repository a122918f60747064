// Extraction paths: entry names turned into the platform's separators below the output root.
#include "zip/zip_output.h"

#include "base/text.h"
#include "os/paths.h"

namespace relay::zip {

// Splits an entry name at either separator and appends each kept segment to the root with the
// platform's delimiter, so "a//./b" below "out" adds just "a" and "b"; ShownPath takes the Windows
// prefix off again for messages.
std::string OutputPath(const std::string& root, const std::string& entryName) {
  std::string path = ExcludeTrailingDelim(root);
  size_t start = 0;
  while (start <= entryName.size()) {
    size_t end = entryName.find_first_of("/\\", start);
    if (end == std::string::npos) end = entryName.size();
    std::string segment = entryName.substr(start, end - start);
    if (!segment.empty() && segment != ".") path += PathDelim() + segment;
    start = end + 1;
  }
  return path;
}

std::string ShownPath(const std::string& path) {
  // The UNC form goes first because the shorter prefix matches it too: "\\?\UNC\srv\x" becomes
  // "\\srv\x".
  if (StartsWith(path, "\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
  if (StartsWith(path, "\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace relay::zip
