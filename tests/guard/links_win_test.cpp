// Symbolic links (reparse points) in a job's tree on Windows: reported, never followed, refused.
#include <gtest/gtest.h>

#include "guard/path_rules.h"
#include "guard/project_scan.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "os/win_support.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// Makes a folder link; false when this system cannot (unprivileged without developer mode,
// or Wine, whose CreateSymbolicLinkW reports success and makes nothing).
bool MakeFolderLink(const std::string& link, const std::string& target) {
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(WideFromUtf8(link).c_str(), WideFromUtf8(target).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged))
    return false;
  for (const TDirEntry& entry : ListDirectory(ExtractFileDir(link)))
    if (entry.Name == ExtractFileName(link)) return entry.IsLink;
  return false;
}

TEST(WindowsLinks, FolderLinkIsReportedNotFollowedAndRefused) {
  TempDir outside, tree;
  outside.Write("secret.pas", "{$I %PATH%}");
  tree.Write("src/a.pas", "");
  if (!MakeFolderLink(tree.File("src/link"), outside.Path()))
    GTEST_SKIP() << "this system makes no symbolic links (Wine's CreateSymbolicLinkW creates nothing)";
  TStringList files;
  ListFiles(tree.File("src"), files);
  EXPECT_EQ(files, TStringList{tree.File("src/a.pas")});
  std::string link, message;
  files.clear();
  CollectFiles(tree.File("src"), files, link);
  EXPECT_EQ(link, tree.File("src/link"));
  EXPECT_FALSE(ScanProject(tree.File("src"),
                           {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = true, .ScanSources = false},
                           message));
  EXPECT_EQ(message, "The project contains a link to another location, which jobs may not use.");
  RemoveLink(tree.File("src/link"), true);
}

}  // namespace
}  // namespace relay
