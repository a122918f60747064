// Windows settings and job folders wherever the platform can name them: drive roots, drives
// alone, "\\?\" paths and folders named like devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/scoped_env.h"
#include "config/settings.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

constexpr const char* kToken = "brt_m_FoldersWin0123456789";

// The current folder for the life of the object.
class TCurrentDir {
public:
  explicit TCurrentDir(const std::string& dir) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(FsPath(dir));
  }
  ~TCurrentDir() { std::filesystem::current_path(FOld); }

private:
  std::filesystem::path FOld;
};

void SaveAndLoadBack(const std::string& configFile) {
  TRelayOptions opts{};
  opts.ConfigFile = configFile;
  LoadOptions(opts);
  opts.Token = kToken;
  opts.Server = "https://folders.test";
  ASSERT_NO_THROW(SaveOptions(opts)) << configFile;
  TRelayOptions back{};
  back.ConfigFile = configFile;
  LoadOptions(back);
  EXPECT_EQ(back.Server, "https://folders.test") << configFile;
  EXPECT_EQ(back.Token, kToken) << configFile;
}

TEST(SettingsFoldersWin, FolderOfFileReadsDrivesAndRootsAsWindowsDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\relay.ini", "C:\\"},
      {"C:relay.ini", "C:"},
      {"c:sub\\relay.ini", "c:sub"},
      {"\\\\?\\C:\\x\\relay.ini", "\\\\?\\C:\\x"},
      {"\\\\?\\C:\\relay.ini", "\\\\?\\C:\\"},
      {"\\relay.ini", "\\"},
      {"\\\\server\\share\\relay.ini", "\\\\server\\share"},
      {"relay.ini", ""},
      {"1:relay.ini", ""},
  };
  for (const auto& [file, folder] : cases) EXPECT_EQ(FolderOfFile(file), folder) << file;
}

TEST(SettingsFoldersWin, SetupSavesAtARootADriveAloneAndALongPath) {
  test::TempDir dir;
  const std::string drive = FullPath(dir.Path()).substr(0, 2);
  test::ScopedEnv noToken("BRIMTALLOW_RELAY_TOKEN", std::nullopt);

  SaveAndLoadBack("\\\\?\\" + FullPath(dir.File("long\\form\\relay.ini")));
  EXPECT_TRUE(FileExists(dir.File("long\\form\\relay.ini")));
  {
    TCurrentDir here(dir.Path());
    SaveAndLoadBack(drive + "relay.ini");
  }
  EXPECT_TRUE(FileExists(dir.File("relay.ini")));

  // A file at the root of the drive the test's folder is on, removed again.
  const std::string atRoot = drive + "\\relay-root-test-" + ExtractFileName(dir.Path()) + ".ini";
  SaveAndLoadBack(atRoot);
  EXPECT_TRUE(FileExists(atRoot));
  EXPECT_TRUE(DeleteFileAt(atRoot));
}

TEST(SettingsFoldersWin, FoldersNamedLikeDevicesAndLongPathsAreMadeAndFound) {
  test::TempDir dir;
  const std::string longRoot = "\\\\?\\" + FullPath(dir.Path());
  const std::string folders[] = {
      dir.File("con\\jobs"), dir.File("nul"), dir.File("aux\\com1\\lpt1"), longRoot + "\\jobs\\a", dir.File("prn.txt\\x"),
  };
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(DirectoryExists(folder));
    ASSERT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_FALSE(FileExists(folder));
    // Made again, it is simply there.
    EXPECT_TRUE(ForceDirectories(IncludeTrailingDelim(folder)));
    const std::string file = JoinPath(LongPathForm(folder), "input.zip");
    WriteFileBytes(file, "zip");
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(FileSizeOf(file), 3);
    EXPECT_TRUE(DeleteFileAt(file));
    EXPECT_FALSE(FileExists(file));
  }
  // The long form reaches the folder itself, never the device of the same name.
  EXPECT_EQ(LongPathForm(dir.File("nul")), longRoot + "\\nul");
  EXPECT_EQ(LongPathForm(dir.File("con\\")), longRoot + "\\con");
  EXPECT_TRUE(ForceDirectories(FullPath(dir.Path()).substr(0, 3)));  // a drive root is there
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_FALSE(DirectoryExists(""));
  // The C++ library's own removal never comes back from a folder named NUL.
  DeleteFolder(dir.Path());
}

}  // namespace
}  // namespace relay
