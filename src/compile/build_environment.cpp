// Cutting down and laying the platform's build variables over the environment a build would otherwise get.
#include "compile/build_environment.h"

#include <algorithm>
#include <array>

#include "os/process.h"

namespace relay {

namespace {

std::string VariableName(const std::string& line) { return line.substr(0, line.find('=', 1)); }

void SetVariable(TStringList& env, const std::string& line) {
  const std::string name = AsciiLower(VariableName(line));
  env.erase(std::remove_if(env.begin(), env.end(),
                           [&](const std::string& e) { return AsciiLower(VariableName(e)) == name; }),
            env.end());
  env.push_back(line);
}

}  // namespace

bool IsKeptBuildVariable(const std::string& line) {
  // Compilers print and expand any variable a job names, so the connector's own (a token
  // in BRIMTALLOW_RELAY_TOKEN, proxy passwords, session addresses) must never reach them.
  static const std::array<const char*, 6> kKept = {"PATH", "HOME", "USER", "LOGNAME", "LANG", "TZ"};
  const std::string name = VariableName(line);
  if (name.size() == line.size()) return false;
  if (StartsWith(name, "LC_")) return true;
  return std::any_of(kKept.begin(), kKept.end(), [&](const char* kept) { return name == kept; });
}

const TStringList* BuildEnvironment(const TStringList* base, const std::string& tempDir, TStringList& storage) {
  const TStringList extra = PlatformBuildVariables();
  const bool minimal = PlatformMinimalEnvironment();
  if (extra.empty() && !minimal) return base;
  TStringList all;
  if (base != nullptr)
    all = *base;
  else
    ReadEnvironment(all);
  storage.clear();
  for (const std::string& line : all)
    if (!minimal || IsKeptBuildVariable(line)) storage.push_back(line);
  if (minimal) SetVariable(storage, "TMPDIR=" + tempDir);
  for (const std::string& line : extra) SetVariable(storage, line);
  return &storage;
}

}  // namespace relay
