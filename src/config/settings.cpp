// Loading and saving the settings, and the default folders.
#include "config/settings.h"

#include <cstdint>

#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/ini_file.h"
#include "os/files.h"
#include "os/paths.h"

namespace relay {

namespace {

constexpr std::string_view kAppFolder = "BrimtallowRelay";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A 32-bit integer: decimal with an optional sign, or "0x" and up to eight hex digits.
bool TryParseIniInteger(const std::string& text, int64_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::string digits = text.substr(2);
    if (digits.size() > 8) return false;
    for (char c : digits)
      if (!IsHexDigit(c)) return false;
    value = static_cast<int64_t>(std::stoull(digits, nullptr, 16));
    return true;
  }
  return TryParseInt64(text, value) && value >= INT32_MIN && value <= INT32_MAX;
}

// Anything that is not an integer counts as absent, so "true" gives the key's default.
bool ReadBool(const TIniFile& ini, std::string_view section, std::string_view key, bool fallback) {
  std::string text;
  int64_t value = 0;
  if (!ini.Read(section, key, text) || !TryParseIniInteger(text, value)) return fallback;
  return value != 0;
}

// A size in bytes, or with K, M, G or T (1024-based; "KiB", "MB" and the like read alike).
bool TryParseByteSize(const std::string& text, int64_t& bytes) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  int64_t number = 0;
  if (digits == 0 || digits > 12 || !TryParseInt64(text.substr(0, digits), number)) return false;
  const std::string unit = AsciiLower(Trim(text.substr(digits)));
  static const char* const kUnits[] = {"k", "m", "g", "t"};
  int shift = 0;
  for (int i = 0; i < 4; ++i)
    if (unit == kUnits[i] || unit == std::string(kUnits[i]) + "b" || unit == std::string(kUnits[i]) + "ib")
      shift = 10 * (i + 1);
  if (shift == 0 && !unit.empty() && unit != "b") return false;
  if (number <= 0 || number > (INT64_MAX >> shift)) return false;
  bytes = number << shift;
  return true;
}

// A setting that is not a size, or not a positive number, counts as absent.
int64_t ReadByteSize(const TIniFile& ini, std::string_view section, std::string_view key, int64_t fallback) {
  int64_t bytes = 0;
  std::string text;
  return ini.Read(section, key, text) && TryParseByteSize(Trim(text), bytes) ? bytes : fallback;
}

int64_t ReadPositive(const TIniFile& ini, std::string_view section, std::string_view key, int64_t fallback) {
  std::string text;
  int64_t value = 0;
  return ini.Read(section, key, text) && TryParseIniInteger(Trim(text), value) && value > 0 ? value : fallback;
}

bool HoldsLineBreak(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string DefaultConfigFile() {
  std::string root = UserConfigRoot();
  if (root.empty()) root = CurrentDir();
  return IncludeTrailingDelim(root) + std::string(kAppFolder) + PathDelim() + "relay.ini";
}

std::string DefaultWorkDir(const std::string& configFile) {
  std::string root = UserCacheRoot();
  if (root.empty()) return ExtractFilePath(configFile) + "jobs";
  return IncludeTrailingDelim(root) + std::string(kAppFolder) + PathDelim() + "jobs";
}

void LoadOptions(TRelayOptions& opts) {
  if (opts.ConfigFile.empty()) opts.ConfigFile = DefaultConfigFile();
  opts.Server = std::string(kDefaultServer);
  opts.ScanSources = true;
  opts.ConfineBuilds = true;
  opts.AllowBuildEvents = false;
  const TRelayOptions defaults;
  opts.BuildMemoryLimit = defaults.BuildMemoryLimit;
  opts.MaxBuildMinutes = defaults.MaxBuildMinutes;
  opts.BuildUser = defaults.BuildUser;

  if (FileExists(opts.ConfigFile)) {
    TIniFile ini = TIniFile::Load(opts.ConfigFile);
    opts.Server = ini.ReadString("relay", "server", kDefaultServer);
    opts.Token = UnprotectToken(ini.ReadString("relay", "token_protected", ""), opts.ConfigFile);
    opts.WorkDir = ini.ReadString("relay", "work_dir", "");
    opts.LogFile = ini.ReadString("relay", "log_file", "");
    opts.LogFormat = ini.ReadString("relay", "log_format", "");
    opts.CaFile = ini.ReadString("relay", "ca_file", "");
    opts.Proxy = ini.ReadString("relay", "proxy", "");
    opts.NoProxy = ini.ReadString("relay", "no_proxy", "");
    opts.FpcOption = ini.ReadString("compilers", "fpc", "");
    opts.DelphiOption = ini.ReadString("compilers", "delphi", "");
    opts.RsVars = ini.ReadString("compilers", "rsvars", "");
    opts.AllowBuildEvents = ReadBool(ini, "safety", "allow_build_events", false);
    opts.ScanSources = ReadBool(ini, "safety", "scan_sources", true);
    opts.ConfineBuilds = ReadBool(ini, "safety", "confine_builds", true);
    opts.AllowRead = ini.ReadString("safety", "allow_read", "");
    opts.KeepJobs = ReadBool(ini, "relay", "keep_jobs", false);
    opts.BuildMemoryLimit = ReadByteSize(ini, "safety", "build_memory_limit", opts.BuildMemoryLimit);
    opts.MaxBuildMinutes = ReadPositive(ini, "safety", "max_build_minutes", opts.MaxBuildMinutes);
    opts.BuildUser = ini.ReadString("safety", "build_user", defaults.BuildUser);
    if (opts.BuildUser.empty()) opts.BuildUser = defaults.BuildUser;
  }

  std::string envToken = GetEnv(kTokenEnvVar);
  if (!envToken.empty()) opts.Token = envToken;

  if (opts.WorkDir.empty()) opts.WorkDir = DefaultWorkDir(opts.ConfigFile);
}

void LoadLogSettings(TRelayOptions& opts) {
  try {
    if (!FileExists(opts.ConfigFile)) return;
    TIniFile ini = TIniFile::Load(opts.ConfigFile);
    opts.LogFile = ini.ReadString("relay", "log_file", "");
    opts.LogFormat = ini.ReadString("relay", "log_format", "");
  } catch (...) {
    // The full load that follows reports what is wrong with the file.
  }
}

void SaveOptions(const TRelayOptions& opts) {
  std::string folder = FolderOfFile(opts.ConfigFile);
  if (folder.empty() || !CreateSettingsFolder(folder)) throw ERelayError("Unable to create directory");

  std::string cannotWrite = Format("Unable to write to %s", opts.ConfigFile.c_str());
  // A file that exists but cannot be read is never replaced: its other lines would be lost.
  TIniFile ini;
  try {
    ini = TIniFile::Load(opts.ConfigFile);
  } catch (const ERelayError&) {
    throw ERelayError(cannotWrite);
  }
  // A line break inside a value would end its line and start another key.
  if (HoldsLineBreak(opts.Server)) throw ERelayError(cannotWrite);

  // Everything is set in memory first and the file replaced once, so a failure (the token
  // cannot be protected, the disk is full) leaves the old file as it was.
  ini.Write("relay", "server", opts.Server);
  ini.Write("relay", "token_protected", ProtectToken(opts.Token, opts.ConfigFile));
  ini.Write("safety", "allow_build_events", opts.AllowBuildEvents ? "1" : "0");
  ini.Write("safety", "scan_sources", opts.ScanSources ? "1" : "0");
  ini.Write("safety", "confine_builds", opts.ConfineBuilds ? "1" : "0");
  if (!WriteSettingsFile(opts.ConfigFile, ini.ToBytes())) throw ERelayError(cannotWrite);
}

}  // namespace relay
