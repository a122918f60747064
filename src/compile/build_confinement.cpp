// The rules of build confinement: what a build may read and write, the environment it gets,
// and the words for them.
#include "compile/build_confinement.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/text_file.h"

namespace relay {

namespace {

// A compiler's units, configuration and helper programs sit beside its program or, for
// installations laid out as bin/, lib/, etc/, beside its bin folder.
std::string CompilerInstallFolder(const std::string& compilerExe) {
  std::string folder = ExtractFileDir(compilerExe);
  if (AsciiLower(ExtractFileName(folder)) != "bin") return folder;
  const std::string parent = ExtractFileDir(folder);
  // ~/bin and ~/.local/bin hold the user's own programs; their parents hold everything else.
  for (const std::string& shared : PlatformSharedHomeFolders())
    if (!shared.empty() && SamePath(ExcludeTrailingDelim(shared), parent)) return folder;
  return parent;
}

void AddBoth(TStringList& list, const std::string& path) {
  if (path.empty()) return;
  list.push_back(path);
  // A program reached through a link needs the folder the link leads to as well.
  std::string resolved = ResolvedPath(path);
  if (!resolved.empty() && resolved != path) list.push_back(resolved);
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  return SamePath(path, folder) || PathStartsWith(path, IncludeTrailingDelim(folder));
}

}  // namespace


TConfinement BuildConfinement(const std::string& buildArea, const std::string& tempFolder,
                              const std::string& compilerExe, const TStringList& allowRead, int64_t memoryBytes,
                              const std::string& buildUser) {
  TConfinement c;
  c.ReadFolders = PlatformSystemReadFolders();
  AddBoth(c.ReadFolders, CompilerInstallFolder(compilerExe));
  std::string resolvedExe = ResolvedPath(compilerExe);
  if (!resolvedExe.empty()) AddBoth(c.ReadFolders, CompilerInstallFolder(resolvedExe));
  for (const std::string& folder : allowRead) AddBoth(c.ReadFolders, folder);
  c.ReadFiles = PlatformUserCompilerFiles();
  c.WriteFolders = {ExcludeTrailingDelim(buildArea)};
  c.DeviceFiles = PlatformDeviceFiles();
  c.TempFolder = ExcludeTrailingDelim(tempFolder);
  c.BuildUser = buildUser;
  // Limits that the platform would not set are never named in a build's closing line.
  if (!PlatformHoldsBuildsToFolders()) return c;
  c.MaxFileBytes = kMaxBuildFileBytes;
  c.MaxMemoryBytes = memoryBytes;
  c.ExtraProcesses = kBuildExtraProcesses;
  c.MaxOpenFiles = kBuildOpenFiles;
  return c;
}

TStringList ReadableFolders(const std::string& compilerExe, const TStringList& allowRead) {
  TStringList folders;
  for (const std::string& folder : BuildConfinement("", "", compilerExe, allowRead, 0, "").ReadFolders)
    if (std::find(folders.begin(), folders.end(), folder) == folders.end() && !ResolvedPath(folder).empty())
      folders.push_back(folder);
  return folders;
}

namespace {

std::string AllowReadRefusal(const TStringList& allowRead) {
  for (const std::string& entry : allowRead) {
    if (ResolvedPath(entry).empty())
      return Format("The allow_read folder %s does not exist. Create it or remove it from allow_read (section safety).",
                    entry.c_str());
    if (!DirectoryExists(entry))
      return Format("The allow_read entry %s is not a folder. allow_read (section safety) takes folders only.",
                    entry.c_str());
  }
  return "";
}

}  // namespace

std::string EveryBuildRefusal(const TStringList& compilerExes, const std::string& settingsFolder,
                              const std::string& jobsFolder, const TStringList& allowRead, bool confine) {
  // The jobs folder's path is on every compiler's command line.
  if (!ConvertsToAnsiExactly(jobsFolder))
    return Format("The jobs folder %s has characters that this machine's code page cannot pass to the compilers. "
                  "Choose another one with --work (work_dir in section relay).",
                  jobsFolder.c_str());
  if (!confine) return "";
  // Where builds are not held to folders (Windows), allow_read grants nothing and refuses nothing.
  if (PlatformHoldsBuildsToFolders()) {
    std::string refusal = AllowReadRefusal(allowRead);
    if (!refusal.empty()) return refusal;
  }
  for (const std::string& exe : compilerExes) {
    std::string refusal = SettingsFolderRefusal(BuildConfinement("", "", exe, allowRead, 0, ""), settingsFolder);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

std::string SettingsFolderRefusal(const TConfinement& confinement, const std::string& settingsFolder) {
  // Compared as the kernel sees them, links resolved: a rule on a link grants its target.
  std::string settings = ResolvedPath(settingsFolder);
  if (settings.empty()) settings = settingsFolder;
  TStringList readable = confinement.ReadFolders;
  readable.insert(readable.end(), confinement.WriteFolders.begin(), confinement.WriteFolders.end());
  for (const std::string& folder : readable) {
    std::string resolved = ResolvedPath(folder);
    if (resolved.empty()) continue;
    if (IsInsideFolder(settings, resolved))
      return Format("The settings folder %s is inside %s, which builds may read. Move the settings file out of it.",
                    settingsFolder.c_str(), folder.c_str());
  }
  return "";
}

std::string ConfinementText(const TConfineSupport& support, bool enabled) {
  if (!enabled) return "no (switched off; builds can read and write every file this user can)";
  // The job object ends the whole tree and keeps builds off the desktop; files stay open to them.
  if (support.JobObject)
    return support.RestrictedToken ? "job object: no desktop access; restricted token"
                                   : "job object: no desktop access";
  if (!support.Missing.empty()) return "refused: " + support.Missing + " (fix: " + support.Fix + ")";
  std::string text = "namespaces, private root, system-call filter, limits; ";
  if (support.LandlockAbi == 0) return text + "no Landlock (this kernel has none; the private root holds without it)";
  text += Format("Landlock %d: files", support.LandlockAbi);
  if (support.LandlockAbi >= 4) text += ", network";
  if (support.LandlockAbi >= 6) text += ", signals";
  return text;
}

bool ConfinementIncomplete(const TConfineSupport& support, bool enabled) {
  if (!enabled) return true;
  if (support.JobObject) return true;  // files are not confined on Windows
  return !support.Missing.empty() || support.LandlockAbi < 6;
}

std::string WholeUnitSizeText(int64_t bytes) {
  if (bytes > 0 && bytes % (int64_t{1} << 30) == 0) return Format("%lld GiB", static_cast<long long>(bytes >> 30));
  if (bytes > 0 && bytes % (int64_t{1} << 20) == 0) return Format("%lld MiB", static_cast<long long>(bytes >> 20));
  return Format("%lld bytes", static_cast<long long>(bytes));
}

TStringList SplitFolderList(const std::string& text) {
  TStringList folders;
  for (const std::string& part : SplitString(text, ';')) {
    std::string folder = Trim(part);
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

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
