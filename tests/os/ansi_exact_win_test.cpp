// Whether text passes through the ANSI code page unchanged: look-alikes are no match.
#include <gtest/gtest.h>

#include <windows.h>

#include "os/text_file.h"

namespace relay {
namespace {

TEST(AnsiExactWin, BestFitLookAlikesAreRefused) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8";
  struct {
    const char* Description;
    const char* Text;
    bool Exact;
  } rows[] = {
      {"plain ASCII", "-FEC:\\jobs\\1\\out", true},
      {"empty", "", true},
      {"fullwidth quotation mark", "a\xef\xbc\x82 @opts.txt \xef\xbc\x82.dpr", false},
      {"fullwidth solidus", "..\xef\xbc\x8f" "x.pas", false},
      {"fullwidth commercial at", "\xef\xbc\xa0opts.txt", false},
      {"character outside the code page", "\xe4\xbd\xa0.pas", false},
  };
  for (const auto& row : rows) EXPECT_EQ(ConvertsToAnsiExactly(row.Text), row.Exact) << row.Description;
}

}  // namespace
}  // namespace relay
