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

namespace {

// Where a job folder is while it is made or removed: beside it, under a name of the connector's.
std::string TransitFolder(const std::string& root, std::string_view prefix) {
  return JoinPath(ExtractFileDir(root), std::string(prefix) + ExtractFileName(root));
}

// Removes what is in root but the marker, in a few passes: what a build that is still going
// down writes meanwhile goes with the next; then the marker and the folder, once alone.
void EmptyAndRemove(const std::string& root) {
  constexpr int kPasses = 3;
  std::vector<TDirEntry> left = ListDirectory(root);
  for (int pass = 0; pass < kPasses && !(left.size() == 1 && left[0].Name == kJobMarkerName); ++pass) {
    for (const TDirEntry& entry : left) {
      if (entry.Name == kJobMarkerName) continue;
      const std::string path = JoinPath(root, entry.Name);
      if (entry.IsDir || entry.IsLink)
        DeleteFolder(path);
      else
        DeleteFileAt(path);
    }
    left = ListDirectory(root);
  }
  if (left.empty() || (left.size() == 1 && left[0].Name == kJobMarkerName &&
                       DeleteFileAt(IncludeTrailingDelim(root) + kJobMarkerName)))
    RemoveEmptyDir(root);
}

}  // namespace

bool IsJobFolderInTransit(const std::string& name) {
  return StartsWith(name, kMakingPrefix) || StartsWith(name, kRemovingPrefix);
}

void RemoveJobFolder(const std::string& root) {
  // Moved out of the way in one step first, so that a connector killed meanwhile leaves a
  // folder whose name says it is the connector's; where the move is refused (a file held
  // open on Windows) it is emptied in place, its marker last.
  const std::string removing = TransitFolder(root, kRemovingPrefix);
  DeleteFolder(removing);
  std::string target = root;
  try {
    if (DirectoryExists(root)) ReplaceFileFlushed(root, removing);
    target = removing;
  } catch (const std::exception&) {
  }
  EmptyAndRemove(target);
}

bool MakeJobFolder(const TJobFolder& folder) {
  // Made with its marker under a name of the connector's, then put in place in one step, so
  // that a connector killed at any moment leaves a folder that the next start knows as its own.
  const std::string making = TransitFolder(folder.Root, kMakingPrefix);
  DeleteFolder(making);
  if (!ForceDirectories(making)) return false;
  try {
    WriteFileBytes(IncludeTrailingDelim(making) + kJobMarkerName, "");
    ReplaceFileFlushed(making, folder.Root);
  } catch (const std::exception&) {
    DeleteFolder(making);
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
