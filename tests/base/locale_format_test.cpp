// Formatting with the user's decimal separator in numbers only.
#include "base/locale_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace relay {
namespace {

// Each row is formatted while the array is built, then compared with fixed text. The separator
// replaces the point only in what %f, %e and %g produce: with a comma, 2.5 under "%.1f s" gives
// "2,5 s", while the literal "v1.0." and the string "a.b" keep their points. An empty separator
// simply drops the point, so 0.5 becomes "05".
TEST(LocaleFormat, OnlyFloatingPointNumbersTakeTheSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {FormatWithDecimalSeparator(",", "%.1f s", 2.5), "2,5 s"},
      {FormatWithDecimalSeparator(",", "v1.0.%d", 3), "v1.0.3"},
      {FormatWithDecimalSeparator(",", "%s", "a.b"), "a.b"},
      {FormatWithDecimalSeparator(",", "[%6.2f|%-4d|%03d]", 3.14159, 7, 5), "[  3,14|7   |005]"},
      {FormatWithDecimalSeparator(",", "%e %g %g", 1.5, 0.5, 100.0), "1,500000e+00 0,5 100"},
      {FormatWithDecimalSeparator(",", "%lld %zu %u %x %c %%", -5LL, size_t{42}, 7u, 255u, 'z'),
       "-5 42 7 ff z %"},
      {FormatWithDecimalSeparator(",", "%*d|%.*f", 4, 1, 2, 0.126), "   1|0,13"},
      {FormatWithDecimalSeparator(".", "%.1f and %s", 1.26, "brt_m_x"), "1.3 and brt_m_x"},
      {FormatWithDecimalSeparator("", "%.1f", 0.5), "05"},
      {FormatWithDecimalSeparator(" dec ", "%ld%%", 10L), "10%"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace relay
