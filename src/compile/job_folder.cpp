// The one layout of a job's folder, and the files a failed link leaves in it.
#include "compile/job_folder.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "base/text.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"

namespace relay {

namespace {

bool IsUtf8ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string JobFolderName(const std::string& id) {
  // Eight characters, not bytes: a name never ends in half a character.
  size_t end = 0;
  for (int count = 0; end < id.size() && count < 8; ++count) {
    ++end;
    while (end < id.size() && IsUtf8ContinuationByte(id[end])) ++end;
  }
  return id.substr(0, end);
}

bool IsPlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows drops trailing dots and blanks from a path's last name, so "..." or "x " would
  // name the jobs folder itself or another folder than the one shown.
  if (name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\\' || c == '/' || c == ':' || (static_cast<unsigned char>(c) < 32);
  });
}


TJobFolder JobFolderAt(const std::string& root) {
  TJobFolder folder;
  folder.Root = ExcludeTrailingDelim(root);
  const std::string base = IncludeTrailingDelim(root);
  folder.Marker = base + kJobMarkerName;
  folder.InputZip = base + "input.zip";
  folder.BuildLog = base + "build.log";
  folder.ResultJson = base + "result.json";
  folder.ResultZip = base + "result.zip";
  folder.BuildArea = base + kBuildAreaName;
  const std::string area = IncludeTrailingDelim(folder.BuildArea);
  folder.Src = area + "src";
  folder.Out = area + "out";
  folder.Dcu = area + "dcu";
  folder.Tmp = area + "tmp";
  return folder;
}

bool IsMarkedJobFolder(const std::string& root) { return IsPlainFile(IncludeTrailingDelim(root) + kJobMarkerName); }

void RemoveJobFolder(const std::string& root) {
  for (const TDirEntry& entry : ListDirectory(root)) {
    if (entry.Name == kJobMarkerName) continue;
    const std::string path = JoinPath(root, entry.Name);
    if (entry.IsDir || entry.IsLink)
      DeleteFolder(path);
    else
      DeleteFileAt(path);
  }
  const std::vector<TDirEntry> left = ListDirectory(root);
  if (left.size() == 1 && left[0].Name == kJobMarkerName && DeleteFileAt(IncludeTrailingDelim(root) + kJobMarkerName))
    RemoveEmptyDir(root);
}

bool MakeJobFolder(const TJobFolder& folder) {
  // The marker comes before anything else, so that a connector killed at any moment leaves a
  // folder that the next start knows as its own.
  if (!ForceDirectories(folder.Root)) return false;
  try {
    WriteFileBytes(folder.Marker, "");
  } catch (const std::exception&) {
    return false;
  }
  return ForceDirectories(folder.Src);
}

bool IsLinkerLeftover(const std::string& nameInOutputFolder) {
  const std::string name = AsciiLower(nameInOutputFolder);
  if (name == "ppas.sh" || name == "ppas.bat") return true;
  return StartsWith(name, "link") && EndsWith(name, ".res") && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace relay
