// The words for what confines builds, and when the run warns about it.
#include "compile/build_confinement.h"

#include <gtest/gtest.h>

namespace relay {
namespace {

// A Linux machine whose kernel has every part, with Landlock at abi.
TConfineSupport Linux(int abi) {
  // Fields that are not set here, such as JobObject and RestrictedToken, keep the defaults of
  // TConfineSupport.
  TConfineSupport support;
  support.LandlockAbi = abi;
  support.Namespaces = true;
  support.SyscallFilter = true;
  return support;
}

// The job object is there in both cases; only the restricted token depends on elevated.
TConfineSupport Windows(bool elevated) {
  TConfineSupport support;
  support.JobObject = true;
  support.RestrictedToken = elevated;
  return support;
}

TEST(BuildConfinementText, EachSystemIsDescribedAsItIs) {
  struct TCase {
    TConfineSupport Support;
    bool Enabled;
    std::string Text;
    bool Incomplete;
  };
  const std::string walls = "namespaces, private root, system-call filter, limits; ";
  // Starting from a machine with every part leaves the missing namespaces as the one reason for
  // the refusal. Missing then appears in the expected text after "refused: ".
  TConfineSupport refused = Linux(7);
  refused.Namespaces = false;
  refused.Missing = "user namespaces are not allowed";
  refused.Fix = "set the sysctl kernel.unprivileged_userns_clone=1";
  // Only the switched-on Linux row with Landlock 7 counts as complete. Switching confinement off
  // outweighs full support, and both Windows rows stay incomplete, even with the restricted token.
  const TCase cases[] = {
      {Linux(7), true,
       walls + "Landlock 7: files, network, signals", false},
      {Linux(4), true, walls + "Landlock 4: files, network",
       true},
      {Linux(1), true, walls + "Landlock 1: files", true},
      {Linux(0), true,
       walls + "no Landlock (this kernel has none; the private root holds without it)", true},
      {refused, true,
       "refused: user namespaces are not allowed (fix: set the sysctl kernel.unprivileged_userns_clone=1)", true},
      {Linux(7), false,
       "no (switched off; builds can read and write every file this user can)", true},
      {Windows(false), true, "job object: no desktop access", true},
      {Windows(true), true, "job object: no desktop access; restricted token", true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ConfinementText(c.Support, c.Enabled), c.Text);
    // The rows have no names, so a failure prints the expected text to show which one it was.
    EXPECT_EQ(ConfinementIncomplete(c.Support, c.Enabled), c.Incomplete) << c.Text;
  }
}

TEST(BuildConfinementText, SizesAreShownInTheLargestWholeUnit) {
  // A unit is used only when it divides the size exactly: 3 << 29 is 1.5 GiB and so becomes 1536
  // MiB, while 1000 is no multiple of 1024 and stays in bytes.
  const std::pair<int64_t, std::string> cases[] = {
      {int64_t{4} << 30, "4 GiB"}, {int64_t{512} << 20, "512 MiB"}, {int64_t{3} << 29, "1536 MiB"}, {1000, "1000 bytes"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(WholeUnitSizeText(bytes), text);
}

TEST(BuildConfinementText, FolderListsSplitAtSemicolonsAndDropBlanks) {
  // Blanks around an entry are trimmed first, so " ; ;" and the closing semicolon add no empty
  // folders.
  EXPECT_EQ(SplitFolderList(" /opt/units ; ;/srv/fpc;"), (TStringList{"/opt/units", "/srv/fpc"}));
  EXPECT_EQ(SplitFolderList(""), TStringList{});
}

}  // namespace
}  // namespace relay
