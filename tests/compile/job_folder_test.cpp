// The files a failed link leaves in the output folder, which never go back.
#include <gtest/gtest.h>

#include "compile/job_folder.h"

namespace relay {
namespace {

TEST(LinkerLeftovers, OnlyTheLinkScriptAndBatchAtTheTopOfTheOutput) {
  struct {
    const char* Name;
    bool Leftover;
  } rows[] = {
      {"link12345.res", true}, {"LINK7.RES", true},    {"link.res", true},      {"ppas.sh", true},
      {"ppas.bat", true},      {"P", false},           {"P.exe", false},        {"res/link1.res", false},
      {"linker.txt", false},   {"mylink1.res", false}, {"ppas.sh.txt", false}, {"P.res", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsLinkerLeftover(row.Name), row.Leftover) << row.Name;
}

}  // namespace
}  // namespace relay
