// Delphi installations: the fixed tables, environment lists and the reading of rsvars.bat.
#include "toolchains/delphi_install.h"

#include <charconv>

#include "os/files.h"
#include "os/paths.h"
#include "os/text_file.h"

namespace relay {

namespace {

bool EntryHasName(const std::string& entry, const std::string& name) {
  size_t eq = entry.find('=');
  // Entries without a name (Windows' hidden "=C:=C:\..." ones) never match.
  if (eq == std::string::npos || eq == 0) return false;
  return SameText(std::string_view(entry).substr(0, eq), name);
}

}  // namespace

const std::vector<TPlatformCompiler>& PlatformCompilers() {
  static const std::vector<TPlatformCompiler> table = {
      {"Win32", "dcc32.exe"},         {"Win64", "dcc64.exe"},           {"Linux64", "dcclinux64.exe"},
      {"OSX64", "dccosx64.exe"},      {"OSXARM64", "dccosxarm64.exe"},  {"Android", "dccaarm.exe"},
      {"Android64", "dccaarm64.exe"}, {"iOSDevice64", "dcciosarm64.exe"}, {"iOSSimARM64", "dcciossimarm64.exe"},
  };
  return table;
}

const std::vector<TBdsProduct>& BdsProducts() {
  static const std::vector<TBdsProduct> table = {
      {"8.0", "XE", "RAD Studio XE"},
      {"9.0", "XE2", "RAD Studio XE2"},
      {"10.0", "XE3", "RAD Studio XE3"},
      {"11.0", "XE4", "RAD Studio XE4"},
      {"12.0", "XE5", "RAD Studio XE5"},
      {"14.0", "XE6", "RAD Studio XE6"},
      {"15.0", "XE7", "RAD Studio XE7"},
      {"16.0", "XE8", "RAD Studio XE8"},
      {"17.0", "10", "RAD Studio 10 Seattle"},
      {"18.0", "10.1", "RAD Studio 10.1 Berlin"},
      {"19.0", "10.2", "RAD Studio 10.2 Tokyo"},
      {"20.0", "10.3", "RAD Studio 10.3 Rio"},
      {"21.0", "10.4", "RAD Studio 10.4 Sydney"},
      {"22.0", "11", "RAD Studio 11 Alexandria"},
      {"23.0", "12", "RAD Studio 12 Athens"},
      {"37.0", "13", "RAD Studio 13 Florence"},
  };
  return table;
}

bool TDelphiInstall::Supports(const std::string& platform) const {
  for (const std::string& p : Platforms)
    if (SameText(p, platform)) return true;
  return false;
}

std::string TDelphiInstall::DccFor(const std::string& platform) const {
  for (const TPlatformCompiler& row : PlatformCompilers())
    if (row.Platform == platform) return RootDir + "bin" + PathDelim() + row.Executable;
  return std::string();
}

std::string TDelphiInstall::EnvValue(const std::string& name) const { return EnvListValue(Env, name); }

std::string EnvListValue(const TStringList& list, const std::string& name) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (EntryHasName(*it, name)) return it->substr(it->find('=') + 1);
  return std::string();
}

void SetEnvListValue(TStringList& list, const std::string& name, const std::string& value) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!EntryHasName(*it, name)) continue;
    if (value.empty()) {
      list.erase(it);
    } else {
      *it = name + "=" + value;
    }
    return;
  }
  if (!value.empty()) list.push_back(name + "=" + value);
}

std::string ExpandEnvRefs(const TStringList& list, const std::string& text) {
  std::string result;
  size_t i = 0;
  while (i < text.size()) {
    size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      result += text[i++];
      continue;
    }
    result += EnvListValue(list, text.substr(i + 1, close - i - 1));
    i = close + 1;
  }
  return result;
}

void LoadRsVars(const std::string& path, TStringList& env) {
  for (const std::string& rawLine : ReadTextLines(path)) {
    std::string line = Trim(rawLine);
    if (StartsWith(line, "@")) line.erase(0, 1);
    // Exactly "SET" and a blank: a tab after SET does not count.
    if (line.size() < 4 || !SameText(std::string_view(line).substr(0, 4), "SET ")) continue;
    std::string assignment = Trim(std::string_view(line).substr(4));
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = Trim(std::string_view(assignment).substr(0, eq));
    std::string value = assignment.substr(eq + 1);
    SetEnvListValue(env, name, ExpandEnvRefs(env, value));
  }
}

// std::from_chars reads the same whatever the locale; a sign, digits, one "." and an
// exponent are a number, anything else (blanks, "inf", "nan", trailing text) is not.
double BdsVersionNumber(const std::string& text) {
  std::string_view digits(text);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !(digits[0] == '.' || (digits[0] >= '0' && digits[0] <= '9'))) return 0;
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return negative ? -value : value;
}

void AddRegistryRoots(TStringList& roots) { AddRegistryRootsUnder("Software\\Embarcadero\\BDS", roots); }

void AddProgramFilesRoots(TStringList& roots) {
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
    std::string value = GetEnv(variable);
    if (value.empty()) continue;
    std::string base = IncludeTrailingDelim(value) + "Embarcadero" + PathDelim() + "Studio" + PathDelim();
    for (const TDirEntry& entry : ListDirectory(base))
      if (entry.IsDir && !entry.IsHiddenOrSystem) roots.push_back(base + entry.Name);
  }
}

TStringList DelphiCandidates() {
  TStringList roots;
  AddRegistryRoots(roots);
  AddProgramFilesRoots(roots);
  TStringList candidates;
  for (const std::string& root : roots) {
    std::string candidate = IncludeTrailingDelim(root) + "bin" + PathDelim() + "rsvars.bat";
    if (FileExists(candidate)) candidates.push_back(FullPath(candidate));
  }
  return candidates;
}

}  // namespace relay
