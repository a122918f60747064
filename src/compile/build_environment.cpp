// Laying the platform's build variables over the environment a build would otherwise get.
#include "compile/build_environment.h"

#include <algorithm>

#include "base/process.h"

namespace relay {

namespace {

std::string VariableName(const std::string& line) { return AsciiLower(line.substr(0, line.find('=', 1))); }

void SetVariable(TStringList& env, const std::string& line) {
  const std::string name = VariableName(line);
  env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return VariableName(e) == name; }),
            env.end());
  env.push_back(line);
}

}  // namespace

const TStringList* BuildEnvironment(const TStringList* base, TStringList& storage) {
  const TStringList extra = PlatformBuildVariables();
  if (extra.empty()) return base;
  storage.clear();
  if (base != nullptr)
    storage = *base;
  else
    ReadEnvironment(storage);
  for (const std::string& line : extra) SetVariable(storage, line);
  return &storage;
}

}  // namespace relay
