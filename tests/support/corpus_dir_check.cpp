// Where the tests look for the corpus, and what they say when it is not there.
#include <gtest/gtest.h>

#include "config/scoped_env.h"
#include "support/test_support.h"

namespace relay::test {
namespace {

TEST(CorpusDir, TheEnvironmentChoosesTheFolderAndAMissingOneIsNamed) {
  TempDir dir;
  {
    ScopedEnv chosen("RELAY_CORPUS", dir.Path());
    EXPECT_EQ(CorpusDir(), dir.Path());
    EXPECT_EQ(CorpusMissing(), "");
  }
  std::string missing = dir.File("no-corpus");
  ScopedEnv chosen("RELAY_CORPUS", missing);
  EXPECT_EQ(CorpusDir(), missing);
  EXPECT_EQ(CorpusMissing(), "corpus not found at " + missing + "; set RELAY_CORPUS");
}

}  // namespace
}  // namespace relay::test
