// An environment variable set or removed for the length of one test, then put back.
#pragma once

#include <optional>
#include <string>

#include "os/files.h"

namespace relay::test {

class ScopedEnv {
public:
  // value nullopt: the variable is removed.
  ScopedEnv(std::string name, std::optional<std::string> value) : FName(std::move(name)) {
    if (HasEnv(FName)) FOld = GetEnv(FName);
    if (value) {
      SetEnv(FName, *value);
    } else {
      UnsetEnv(FName);
    }
  }
  ~ScopedEnv() {
    if (FOld) {
      SetEnv(FName, *FOld);
    } else {
      UnsetEnv(FName);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace relay::test
