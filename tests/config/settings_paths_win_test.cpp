// Windows default folders: APPDATA, LOCALAPPDATA, and the current folder.
#include <gtest/gtest.h>

#include "config/scoped_env.h"
#include "config/settings.h"
#include "os/files.h"

namespace relay {
namespace {

using test::ScopedEnv;

// Compares the Windows default settings file and jobs folder with a table of APPDATA and
// LOCALAPPDATA states. ScopedEnv guards hold a row's two variables in place while both paths are
// computed, then restore them before the next row.
struct TFolderCase {
  const char* Description;
  std::optional<std::string> AppData, LocalAppData;
  std::string ConfigFile, WorkDir;
};

TEST(SettingsPathsWin, DefaultFoldersFollowAppDataThenTheCurrentFolder) {
  std::string cwd = CurrentDir();
  if (!cwd.empty() && cwd.back() != '\\') cwd += '\\';
  const TFolderCase cases[] = {
      {"both set", "C:\\U\\Roaming", "C:\\U\\Local\\", "C:\\U\\Roaming\\BrimtallowRelay\\relay.ini",
       "C:\\U\\Local\\BrimtallowRelay\\jobs"},
      {"both unset", std::nullopt, std::nullopt, cwd + "BrimtallowRelay\\relay.ini",
       cwd + "BrimtallowRelay\\jobs"},
      {"empty values count as unset", "", "", cwd + "BrimtallowRelay\\relay.ini", cwd + "BrimtallowRelay\\jobs"},
      {"no LOCALAPPDATA: jobs beside the settings", "C:\\U\\Roaming", std::nullopt,
       "C:\\U\\Roaming\\BrimtallowRelay\\relay.ini", "C:\\U\\Roaming\\BrimtallowRelay\\jobs"},
  };
  for (const TFolderCase& c : cases) {
    SCOPED_TRACE(c.Description);
    ScopedEnv appData("APPDATA", c.AppData), localAppData("LOCALAPPDATA", c.LocalAppData);
    EXPECT_EQ(DefaultConfigFile(), c.ConfigFile);
    // The jobs folder is derived from the settings path, so the last row lands under Roaming.
    EXPECT_EQ(DefaultWorkDir(DefaultConfigFile()), c.WorkDir);
  }
}

}  // namespace
}  // namespace relay
