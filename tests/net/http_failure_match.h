// Transport failures as each build tells them: the Windows build shows the WinHTTP number,
// the libcurl build libcurl's own reason in its place.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "os/paths.h"

namespace relay::test {

// windowsForm is the message as WinHTTP's build writes it, "... failed: kind (12030)" (with
// any prefix before it). On POSIX the same step and kind must come, then libcurl's reason
// in parentheses instead of the number; a kind without a text of its own ("WinHTTP error")
// gives way to the reason alone. No WinHTTP number or word may show there.
inline testing::AssertionResult SameFailure(const std::string& actual, const std::string& windowsForm) {
  if (PathDelim() == '\\') {
    if (actual == windowsForm) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got \"" << actual << "\", expected \"" << windowsForm << "\"";
  }
  size_t open = windowsForm.rfind(" (");
  std::string head = windowsForm.substr(0, open);
  const std::string general = "WinHTTP error";
  bool isGeneral = head.size() >= general.size() && head.ends_with(general);
  std::string expectedStart = isGeneral ? head.substr(0, head.size() - general.size()) : head + " (";
  bool shaped = actual.starts_with(expectedStart) && actual.size() > expectedStart.size() + 1 &&
                (isGeneral || actual.ends_with(")")) && actual.find("WinHTTP") == std::string::npos &&
                actual.find("(12") == std::string::npos;
  if (shaped) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got \"" << actual << "\", expected \"" << expectedStart
                                     << "\" and libcurl's reason (Windows: \"" << windowsForm << "\")";
}

}  // namespace relay::test
