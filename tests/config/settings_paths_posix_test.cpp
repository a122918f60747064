// POSIX default folders: the XDG base directories, HOME, and the current folder.
#include <gtest/gtest.h>

#include "config/scoped_env.h"
#include "config/settings.h"
#include "os/files.h"

namespace relay {
namespace {

using test::ScopedEnv;

// Compares the default settings file and jobs folder with a table of environment states. For each
// row, ScopedEnv guards set or remove three variables, both paths are computed while the guards
// live, and their destructors restore the environment before the next row.
struct TFolderCase {
  const char* Description;
  std::optional<std::string> XdgConfig, XdgCache, Home;
  std::string ConfigFile, WorkDir;  // "." stands for the current folder
};

TEST(SettingsPathsPosix, DefaultFoldersFollowXdgThenHomeThenTheCurrentFolder) {
  std::string cwd = CurrentDir();
  const TFolderCase cases[] = {
      {"XDG folders set", "/x/conf", "/x/cache/", "/home/u", "/x/conf/BrimtallowRelay/relay.ini",
       "/x/cache/BrimtallowRelay/jobs"},
      {"only HOME", std::nullopt, std::nullopt, "/home/u", "/home/u/.config/BrimtallowRelay/relay.ini",
       "/home/u/.cache/BrimtallowRelay/jobs"},
      {"empty XDG values count as unset", "", "", "/home/u", "/home/u/.config/BrimtallowRelay/relay.ini",
       "/home/u/.cache/BrimtallowRelay/jobs"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, cwd + "/BrimtallowRelay/relay.ini",
       cwd + "/BrimtallowRelay/jobs"},
      {"config folder but no cache folder", "/x/conf", std::nullopt, std::nullopt,
       "/x/conf/BrimtallowRelay/relay.ini", "/x/conf/BrimtallowRelay/jobs"},
  };
  for (const TFolderCase& c : cases) {
    SCOPED_TRACE(c.Description);
    // nullopt removes a variable while "" sets it to nothing, so the table covers both states.
    ScopedEnv config("XDG_CONFIG_HOME", c.XdgConfig), cache("XDG_CACHE_HOME", c.XdgCache), home("HOME", c.Home);
    EXPECT_EQ(DefaultConfigFile(), c.ConfigFile);
    // The settings path feeds the second call, which is how the last row gets its jobs folder
    // under /x/conf without XDG_CACHE_HOME or HOME.
    EXPECT_EQ(DefaultWorkDir(DefaultConfigFile()), c.WorkDir);
  }
}

}  // namespace
}  // namespace relay
