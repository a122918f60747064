// Platform-neutral path helpers over the platform's separator and case rule.
#include "os/paths.h"

#include "base/text.h"

namespace relay {

namespace {
// Counts with i one past the index it tests, so the unsigned counter stops at 0 without wrapping;
// an empty path gives npos.
size_t LastDelimPos(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathDelim(path[i - 1])) return i - 1;
  return std::string_view::npos;
}
}  // namespace

// An empty path becomes the separator alone, so JoinPath with an empty folder gives a path at the
// root, not a bare name.
std::string IncludeTrailingDelim(std::string_view path) {
  std::string r(path);
  if (r.empty() || !IsPathDelim(r.back())) r += PathDelim();
  return r;
}

// Takes off one separator at most: "a//" keeps one, and "/" becomes empty.
std::string ExcludeTrailingDelim(std::string_view path) {
  std::string r(path);
  if (!r.empty() && IsPathDelim(r.back())) r.pop_back();
  return r;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  return IncludeTrailingDelim(folder) + std::string(name);
}

std::string ExtractFileName(std::string_view path) {
  size_t p = LastDelimPos(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

// Empty both for a bare name and for a file at the root such as "/a"; FolderOfFile tells the two
// apart.
std::string ExtractFileDir(std::string_view path) {
  size_t p = LastDelimPos(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p));
}

std::string ExtractFilePath(std::string_view path) {
  size_t p = LastDelimPos(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

// A name like ".profile" is all extension, and "a." gives ".".
std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t nameStart = LastDelimPos(path);
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder: in "/a.b/c" the dot is at 2 and the name at 5, so
  // ".o" is appended, giving "/a.b/c.o".
  std::string base(dot == std::string_view::npos || dot < nameStart ? path : path.substr(0, dot));
  return base + std::string(ext);
}

std::string ToNativeSeparators(std::string_view path) {
  std::string r(path);
  for (char& c : r)
    if (c == '/' || c == '\\') c = PathDelim();
  return r;
}

bool SamePath(std::string_view a, std::string_view b) {
  return PathNamesIgnoreCase() ? SameText(a, b) : a == b;
}

// Compares characters, not whole names: "/a/bc" starts with "/a/b" unless the prefix ends in a
// separator.
bool PathStartsWith(std::string_view path, std::string_view prefix) {
  return PathNamesIgnoreCase() ? StartsText(prefix, path) : StartsWith(path, prefix);
}

}  // namespace relay
