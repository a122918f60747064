// The inside-the-project rule for references.
#include <gtest/gtest.h>

#include "guard/path_rules.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// Checks the rule that decides whether a path written in a project stays inside it, first by the
// text alone and then against a base folder. IsAbsolutePath judges the form of the path.
// IsInsideProject resolves the reference from the base folder and compares the result with the
// project folder. CheckInsideProject gives the same verdict and words the refusal.
TEST(IsAbsolutePath, RootsSharesAndDriveLetters) {
  struct {
    const char* Text;
    bool Absolute;
  } rows[] = {
      {"", false},          {"/etc/passwd", true}, {"\\Windows", true}, {"\\\\server\\share", true},
      {"C:\\x", true},      {"C:x", true},         {"c:", true},        {"unit1.pas", false},
      {"..\\x", false},     {"a", false},          {" /x", false},      {"ab:c", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsAbsolutePath(row.Text), row.Absolute) << row.Text;
}

class InsideProject : public testing::Test {
protected:
  TempDir Root;
  // Members are initialised in the order they are declared, so Root must stay above the two paths
  // built from it. The tests here write no files: the verdicts come from the paths.
  std::string Project = Root.File("src");
  std::string Sub = Root.File("src/sub");
};

TEST_F(InsideProject, ResolvesReferencesAgainstTheBaseFolder) {
  // One row's answer depends on the platform: ..\SRC names the project folder itself only where
  // file names ignore letter case.
  const bool foldsCase = PathNamesIgnoreCase();
  struct {
    const char* Description;
    bool FromSub;
    const char* Reference;
    bool Inside;
  } rows[] = {
      {"plain name", false, "unit1.pas", true},
      {"backslash subfolder", false, "sub\\x.inc", true},
      {"slash subfolder", false, "sub/x.inc", true},
      {"the folder itself as a dot", false, ".", true},
      {"the folder itself as dot backslash", false, ".\\", true},
      {"blanks trimmed", false, "  sub\\x.inc \t", true},
      {"separator runs collapse", false, "sub\\\\\\x.inc", true},
      {"climbs out", false, "..\\x.inc", false},
      {"climbs out with slashes", false, "../x.inc", false},
      {"climbs in and out again", false, "sub\\..\\..\\x.inc", false},
      {"climbs in and back", false, "sub\\..\\x.inc", true},
      {"leaves and comes back in", false, "..\\src\\x.inc", true},
      {"sibling whose name begins like the project", false, "..\\src2\\x.inc", false},
      {"sibling with slashes", false, "../srcx", false},
      {"the parent itself", false, "..", false},
      {"parent from a subfolder stays inside", true, "..\\x.inc", true},
      {"grandparent from a subfolder", true, "..\\..\\x.inc", false},
      {"empty", false, "", false},
      {"blanks only", false, " \t ", false},
      {"root path", false, "/etc/passwd", false},
      {"backslash root", false, "\\Windows\\win.ini", false},
      {"network share", false, "\\\\server\\share\\x", false},
      {"drive letter", false, "C:\\x.inc", false},
      {"drive-relative", false, "C:x.inc", false},
      {"environment variable", false, "%TEMP%\\x.inc", false},
      {"lone percent", false, "x%y.inc", false},
      {"MSBuild property", false, "$(BDS)\\lib", false},
      {"property mark anywhere", false, "lib\\$(Platform)", false},
      {"other letter case of the project folder", false, "..\\SRC\\x.inc", foldsCase},
  };
  // The base folder changes what a reference means: ..\x.inc from src/sub is src/x.inc and inside,
  // while from src it is outside.
  for (const auto& row : rows)
    EXPECT_EQ(IsInsideProject(Project, row.FromSub ? Sub : Project, row.Reference), row.Inside) << row.Description;
}

TEST_F(InsideProject, ProjectFolderWithTrailingSeparatorIsTheSame) {
  std::string withDelim = IncludeTrailingDelim(Project);
  EXPECT_TRUE(IsInsideProject(withDelim, withDelim, "a.pas"));
  EXPECT_TRUE(IsInsideProject(withDelim, Project, "."));
  // A separator at the end of both folders must not hide the climb out of them.
  EXPECT_FALSE(IsInsideProject(withDelim, withDelim, "..\\a.pas"));
}

TEST_F(InsideProject, RefusalQuotesTheReferenceUntrimmed) {
  // The old text proves that a passing check empties the message instead of leaving it alone.
  std::string message = "stale";
  EXPECT_TRUE(CheckInsideProject(Project, Project, "a.pas", "{$I} in Unit1.pas", message));
  EXPECT_EQ(message, "");
  // The leading blank is ignored when the path is judged, but stays in the quoted text so that the
  // user can find it in the source.
  EXPECT_FALSE(CheckInsideProject(Project, Project, " ..\\x.inc", "{$I} in Unit1.pas", message));
  EXPECT_EQ(message,
            "{$I} in Unit1.pas refers to \" ..\\x.inc\", which is outside the project. A job may only use the files "
            "in its zip.");
}


}  // namespace
}  // namespace relay
