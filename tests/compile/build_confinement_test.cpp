// The words for what confines builds, and when the run warns about it.
#include "compile/build_confinement.h"

#include <gtest/gtest.h>

namespace relay {
namespace {

// Checks how the support found on a system is put into words and whether it counts as incomplete,
// and how a list of folders is split. Plain values go in, so every system's wording can be tested
// on any machine.
TEST(BuildConfinementText, EachSystemIsDescribedAsItIs) {
  struct TCase {
    TConfineSupport Support;
    bool Enabled;
    std::string Text;
    bool Incomplete;
  };
  const std::string noLandlock = "no (this kernel has no Landlock; builds can read every file this user can)";
  // Only the first row is complete, with Landlock 7 and namespaces. Landlock 6 names the same
  // three areas but has no namespaces here, and full support that is switched off counts as
  // incomplete too.
  const TCase cases[] = {
      {{7, true, false, false}, true, "Landlock 7: files, network, signals; namespaces", false},
      {{6, false, false, false}, true, "Landlock 6: files, network, signals; no namespaces", true},
      {{4, true, false, false}, true, "Landlock 4: files, network; namespaces", true},
      {{1, true, false, false}, true, "Landlock 1: files; namespaces", true},
      {{0, true, false, false}, true, noLandlock + "; namespaces", true},
      {{7, true, false, false}, false, "no (switched off; builds can read and write every file this user can)", true},
      {{0, false, true, false}, true,
       "job object: no desktop access", true},
      {{0, false, true, true}, true, "job object: no desktop access; restricted token", true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ConfinementText(c.Support, c.Enabled), c.Text);
    EXPECT_EQ(ConfinementIncomplete(c.Support, c.Enabled), c.Incomplete) << c.Text;
  }
}

TEST(BuildConfinementText, FolderListsSplitAtSemicolonsAndDropBlanks) {
  // The blank piece between the semicolons and the empty one after the last are both dropped, and
  // the blanks around /opt/units are trimmed.
  EXPECT_EQ(SplitFolderList(" /opt/units ; ;/srv/fpc;"), (TStringList{"/opt/units", "/srv/fpc"}));
  EXPECT_EQ(SplitFolderList(""), TStringList{});
}

}  // namespace
}  // namespace relay
