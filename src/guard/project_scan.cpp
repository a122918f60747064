// Walks a job's folder and judges its project files, handing sources to the source scan.
#include "guard/project_scan.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/first_failure.h"
#include "base/text.h"
#include "guard/include_lookup.h"
#include "guard/linker_input.h"
#include "guard/path_rules.h"
#include "guard/scan_file.h"
#include "guard/source_scan.h"
#include "guard/xml_text.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "os/process.h"

namespace relay {

namespace {

const char kAllowSwitchHint[] = "Switch on \"Allow build events\" for this relay to allow it.";

}  // namespace

TFileKind KindOf(const std::string& fileName) {
  std::string ext = AsciiLower(ExtractFileExt(fileName));
  // ".p": Free Pascal's MACPAS mode finds units in such files.
  for (const char* e : {".pas", ".dpr", ".dpk", ".inc", ".lpr", ".pp", ".p"})
    if (ext == e) return TFileKind::PascalSource;
  if (ext == ".rc") return TFileKind::ResourceScript;
  if (ext == ".ppu") return TFileKind::CompiledUnit;
  // Every project may import "$(MSBuildProjectName).deployproj", a file of the job, so it is
  // judged like the project file itself.
  if (ext == ".dproj" || ext == ".deployproj") return TFileKind::ProjectFile;
  return TFileKind::Other;
}

namespace {

bool IsOneOfText(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (SameText(name, n)) return true;
  return false;
}

bool IsItemElement(std::string_view name) {
  return IsOneOfText(name, {"DCCReference", "RcCompile", "RcItem", "DelphiCompile", "ResourceCompile"});
}

// MainSource is what DelphiCompile's "$(MainSource)" stands for, so it is judged like a path;
// otherwise the item rule's exception would let the main source lie anywhere.
bool IsPathProperty(std::string_view name) {
  if (IsOutputProperty(std::string(name))) return false;
  for (const char* suffix : {"SearchPath", "IncludePath", "ResourcePath", "ObjPath", "LibraryPath", "Output", "OutputDir"})
    if (EndsText(suffix, name)) return true;
  // File-valued properties: the manifest and the icons are read into the program.
  if (EndsText("_File", name) || EndsText("_MainIcon", name)) return true;
  if (StartsText("Android_", name) && ContainsText(name, "Icon")) return true;
  return SameText(name, "MainSource");
}

// MSBuild unescapes "%XX" in an import's path and expands wildcards in it.
bool IsAllowedImport(const std::string& written) {
  std::string value = DecodeMsBuildEscapes(written);
  if (value.find("..") != std::string::npos || value.find_first_of("*?%") != std::string::npos) return false;
  return StartsText("$(BDS)\\", value) || StartsText("$(APPDATA)\\Embarcadero\\", value) ||
         SameText(value, "$(MSBuildProjectName).deployproj");
}

bool RefusesTargets(std::string_view text) {
  for (size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1))
    if (IsOneOfText(XmlElementName(text, open), {"Exec", "Target", "UsingTask"})) return true;
  return false;
}

// The text of a property element after its opening tag: plain text (references decoded) and
// CDATA sections (as written), and the text of any child elements, up to the closing tag of
// the same name. False when that closing tag never comes.
bool PropertyValue(std::string_view text, size_t afterTag, std::string_view name, std::string& value) {
  value.clear();
  size_t pos = afterTag;
  for (;;) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) return false;
    value += DecodeXmlReferences(text.substr(pos, lt - pos));
    std::string_view rest = text.substr(lt);
    if (StartsWith(rest, "<![CDATA[")) {
      size_t close = text.find("]]>", lt + 9);
      if (close == std::string_view::npos) return false;
      value.append(text.substr(lt + 9, close - lt - 9));
      pos = close + 3;
      continue;
    }
    if (StartsWith(rest, "</") && StartsText(name, rest.substr(2))) return true;
    // A child element: MSBuild takes the property's content as text, so its text is judged.
    size_t tagEnd = XmlTagEnd(text, lt);
    if (tagEnd >= text.size()) return false;
    pos = tagEnd + 1;
  }
}

struct TProjectFileScan {
  const std::string& ProjectFolder;
  const std::string& BaseFolder;
  const std::string& FileLabel;
  const TProjectScanOptions& Options;
  std::string& Message;
};

// Properties and Project attributes through which a project could choose what MSBuild
// imports or runs: the folders the allowed imports start from, tool commands, extra targets.
bool IsSteeringProperty(std::string_view name) {
  return IsOneOfText(name, {"BDS", "APPDATA", "BDSAppDataBaseDir", "GlobalOptionFile", "DxCmd", "CustomToolCommand",
                            "GetItPackages"});
}

bool IsVersionNumber(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  return true;
}

bool RefuseSteering(const TProjectFileScan& scan, std::string_view name) {
  scan.Message = Format("%s sets %s, which steers what MSBuild imports or runs. %s", scan.FileLabel.c_str(),
                        std::string(name).c_str(), kAllowSwitchHint);
  return false;
}

// Judges one element for the properties and attributes that steer MSBuild; false with the
// message when it sets one.
bool CheckSteering(const TProjectFileScan& scan, std::string_view text, size_t tagEnd, std::string_view tag,
                   std::string_view name) {
  if (IsSteeringProperty(name)) return RefuseSteering(scan, name);
  if (SameText(name, "ProductVersion")) {
    std::string value;
    bool selfClosing = text[tagEnd - 1] == '/';
    if (selfClosing || !PropertyValue(text, tagEnd + 1, name, value) || !IsVersionNumber(Trim(value)))
      return RefuseSteering(scan, name);
    return true;
  }
  if (SameText(name, "Project")) {
    for (const char* attribute : {"InitialTargets", "TreatAsLocalProperty", "Sdk"})
      if (!AttributeValue(tag, attribute).empty()) return RefuseSteering(scan, AttributeNameAsWritten(tag, attribute));
  }
  return true;
}

bool CheckImport(const TProjectFileScan& scan, std::string_view tag) {
  std::string value = DecodeXmlReferences(AttributeValue(tag, "Project"));
  if (IsAllowedImport(value)) return true;
  scan.Message = Format(
      "%s imports \"%s\". Only Delphi's own MSBuild files may be imported unless \"Allow build events\" is on for "
      "this relay.",
      scan.FileLabel.c_str(), value.c_str());
  return false;
}

// MSBuild splits an Include at ";" into separate items, so each one is judged on its own.
bool CheckItem(const TProjectFileScan& scan, std::string_view tag, std::string_view elementName) {
  std::string value = DecodeXmlReferences(AttributeValue(tag, "Include"));
  if (value.empty()) return true;
  TStringList parts = value.find(';') == std::string::npos ? TStringList{value} : SplitString(value, ';');
  std::string label = scan.FileLabel + " " + std::string(elementName);
  for (const std::string& part : parts) {
    if (parts.size() > 1 && Trim(part).empty()) continue;
    if (StartsText("$(MainSource)", part) && part.find("..") == std::string::npos) continue;
    if (!CheckInsideProject(scan.ProjectFolder, scan.BaseFolder, part, label, scan.Message)) return false;
  }
  return true;
}

bool WalkElements(const TProjectFileScan& scan, std::string_view text) {
  std::string value;
  size_t open = text.find('<');
  while (open != std::string_view::npos) {
    size_t end = XmlTagEnd(text, open);
    if (end >= text.size()) return true;
    std::string_view name = XmlElementName(text, open);
    std::string_view tag = text.substr(open, end - open + 1);
    if (name.empty()) {
      // closing tag, declaration or processing instruction
    } else if (SameText(name, "Import")) {
      if (!scan.Options.AllowBuildEvents && !CheckImport(scan, tag)) return false;
    } else if (!scan.Options.AllowBuildEvents && !CheckSteering(scan, text, end, tag, name)) {
      return false;
    } else if (!scan.Options.ScanSources) {
      // items and paths are the source scan's business
    } else if (IsItemElement(name)) {
      if (!CheckItem(scan, tag, name)) return false;
    } else if (text[end - 1] != '/' && IsPathProperty(name) && PropertyValue(text, end + 1, name, value)) {
      TPathListCheck check{.ProjectFolder = scan.ProjectFolder,
                           .BaseFolder = scan.BaseFolder,
                           .PropertyName = std::string(name),
                           .Value = value,
                           .Platform = scan.Options.Platform,
                           .Config = scan.Options.Config,
                           .FileLabel = scan.FileLabel};
      if (!CheckPathList(check, scan.Message)) return false;
    }
    open = text.find('<', end + 1);
  }
  return true;
}

}  // namespace

// The compilers read these from the folder they run in before the system's own, and through
// them a job could name tools, paths and outputs anywhere on the machine.
bool IsCompilerConfigFile(const std::string& name) {
  std::string lower = AsciiLower(name);
  return lower == "fpc.cfg" || (StartsWith(lower, "dcc") && EndsWith(lower, ".cfg"));
}

bool IsOutputProperty(const std::string& name) {
  return IsOneOfText(name, {"DCC_ExeOutput", "DCC_BplOutput", "DCC_DcpOutput", "DCC_DcuOutput", "DCC_HppOutput",
                            "DCC_ObjOutput", "DCC_BpiOutput"});
}

bool HasBuildEvent(const std::string& text) {
  for (const char* name : {"PreBuildEvent", "PreLinkEvent", "PostBuildEvent"}) {
    std::string openTag = Format("<%s>", name);
    std::string closeTag = Format("</%s", name);
    for (size_t open = text.find(openTag); open != std::string::npos; open = text.find(openTag, open + 1)) {
      size_t start = open + openTag.size();
      size_t close = text.find(closeTag, start);
      if (close == std::string::npos) break;
      std::string content = text.substr(start, close - start);
      content = ReplaceAll(ReplaceAll(content, "<![CDATA[", ""), "]]>", "");
      if (!Trim(content).empty()) return true;
    }
  }
  return false;
}

bool CheckPathList(const TPathListCheck& check, std::string& message) {
  message.clear();
  std::string inherited = "$(" + check.PropertyName + ")";
  std::string label = check.FileLabel + " " + check.PropertyName;
  for (const std::string& piece : SplitString(check.Value, ';')) {
    std::string item = Trim(piece);
    if (item.empty() || SameText(item, inherited)) continue;
    item = ReplaceText(ReplaceText(item, "$(Platform)", check.Platform), "$(Config)", check.Config);
    // $(BDS) names Delphi's own folder; a longer name could be any property the project sets.
    if (StartsText("$(BDS)", item) && item.substr(6).find_first_of("$%") == std::string::npos &&
        item.find("..") == std::string::npos)
      continue;
    if (!CheckInsideProject(check.ProjectFolder, check.BaseFolder, item, label, message)) return false;
  }
  return true;
}

bool ScanProjectFile(const std::string& projectFolder, const std::string& fileName, const TProjectScanOptions& options,
                     std::string& message) {
  message.clear();
  const std::string text = StripXmlComments(ReadScanText(fileName));
  const std::string fileLabel = ExtractFileName(fileName);
  if (ContainsText(text, "<!DOCTYPE") || ContainsText(text, "<!ENTITY")) {
    message = fileLabel + " declares a document type, whose entities the scan cannot judge. A job may not use one.";
    return false;
  }
  if (!options.AllowBuildEvents) {
    const std::string decoded = MsBuildReadText(text);
    if (HasPropertyReference(decoded, "[")) {
      message = fileLabel + " uses an MSBuild property function, which can read files or the environment. " +
                kAllowSwitchHint;
      return false;
    }
    if (HasPropertyReference(decoded, "Registry:")) {
      message = fileLabel + " reads the registry through an MSBuild property, which jobs may not do. " + kAllowSwitchHint;
      return false;
    }
    if (HasBuildEvent(text)) {
      message = fileLabel +
                " has a pre-build, pre-link or post-build event. Build events are off; they run only when both the "
                "relay and this connector allow them.";
      return false;
    }
    if (RefusesTargets(text)) {
      message = fileLabel + " defines an MSBuild target, task or Exec command. " + kAllowSwitchHint;
      return false;
    }
  }
  const std::string baseFolder = ExtractFileDir(fileName);
  TProjectFileScan scan{projectFolder, baseFolder, fileLabel, options, message};
  return WalkElements(scan, text);
}

namespace {

// MSBuild reads these by itself when it builds a project in or below their folder (or, for
// "*.user", beside it), so they would bring targets and properties the scan never judged.
bool IsAutoImportedMsBuildFile(const std::string& name) {
  std::string lower = AsciiLower(name);
  if (StartsWith(lower, "directory.build.")) return true;
  for (const char* ext : {".user", ".targets", ".props"})
    if (EndsWith(lower, ext)) return true;
  return false;
}

std::string FirstRefusedFileName(const TStringList& files, bool allowBuildEvents) {
  for (const std::string& file : files) {
    std::string name = ExtractFileName(file);
    if (IsCompilerConfigFile(name)) return name + " is a compiler configuration file, which jobs may not carry.";
    if (!allowBuildEvents && IsAutoImportedMsBuildFile(name))
      return name + " is an MSBuild file that MSBuild reads by itself. " + kAllowSwitchHint;
  }
  return "";
}

bool ScanOneProjectFile(const std::string& projectFolder, const std::string& file, const TProjectScanOptions& options,
                        TIncludeTracker& tracker, std::string& message) {
  switch (KindOf(file)) {
    case TFileKind::PascalSource:
      return !options.ScanSources || ScanPascalSource(projectFolder, file, tracker, message);
    case TFileKind::ResourceScript:
      return !options.ScanSources || ScanResourceScript(projectFolder, file, tracker, message);
    case TFileKind::ProjectFile:
      return ScanProjectFile(projectFolder, file, options, message);
    case TFileKind::CompiledUnit:
      // A compiled unit names the object files it links by path, wherever they are, and the
      // compiler uses it when its source is missing, even when told to build everything.
      if (!options.ScanSources) return true;
      message = ExtractFileName(file) + " is a compiled unit; a job must send its sources.";
      return false;
    case TFileKind::Other:
      break;
  }
  return true;
}

// Every file the linker may read, by a directive's name or by its own search of the working
// folder, must be an object or archive: anything else it reads as a script. They are judged
// in listing order, so the refusal is the first listed file's.
bool CheckLinkerInputs(const TProjectFileIndex& index, const TIncludeTracker& tracker, std::string& message) {
  const TStringList& files = index.Files();
  std::vector<uint32_t> inputs;
  for (uint32_t number = 0; number < files.size(); ++number)
    if (IsLinkerSearchName(files[number])) inputs.push_back(number);
  for (const std::string& name : tracker.LinkerNames())
    for (uint32_t number : index.FilesNamed(name)) inputs.push_back(number);
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  TScanBuffer buffer;
  for (uint32_t number : inputs) {
    size_t used = ReadFileInto(files[number], buffer);
    if (IsLinkableObject(std::string_view(buffer.Data(), used))) continue;
    message = ExtractFileName(files[number]) +
              " is not an object file or library, yet the linker may read it, and would read it as a script. A job "
              "may only give the linker object files and libraries.";
    return false;
  }
  return true;
}

// Whatever a scan kept on this thread for the next file goes when the scan ends, however it
// ends.
struct TScanRelease {
  ~TScanRelease() { ReleaseScanBuffer(); }
};

using TScanOne = std::function<bool(const std::string& file, TIncludeTracker& tracker, std::string& message)>;

// Scans the project's listed files on every core. Each thread keeps its own record of what it has scanned, and
// the threads share which files have passed with all they include (a file that sources on two
// threads include at once may still be judged twice, to the same verdict). The refusal given is
// the one a scan in listing order would meet first. What the linker may be given is gathered
// into tracker.
bool ScanFilesInParallel(const TProjectFileIndex& index, const TJudgedFiles* judged, const TScanOne& scanOne,
                         TIncludeTracker& tracker, std::string& message) {
  const TStringList& files = index.Files();
  unsigned workers = ParallelWorkers(files.size(), UsableProcessorCount());
  std::vector<TIncludeTracker> trackers(workers);
  std::vector<std::string> messages(workers);
  std::vector<size_t> refusedAt(workers, files.size());
  TPassedFiles passed(files.size());
  for (TIncludeTracker& own : trackers) {
    own.ShareFiles(index, &passed);
    own.ShareJudged(judged);
  }
  size_t refused = FirstFailureInParallel(files.size(), workers, [&](size_t i, unsigned worker) {
    if (scanOne(files[i], trackers[worker], messages[worker])) return true;
    refusedAt[worker] = i;  // each worker stops at its first refusal
    return false;
  });
  if (refused < files.size()) {
    message = messages[std::find(refusedAt.begin(), refusedAt.end(), refused) - refusedAt.begin()];
    return false;
  }
  for (const TIncludeTracker& own : trackers) tracker.AddLinkerReferences(own);
  return true;
}

}  // namespace

bool ScanMainSource(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  TScanRelease release;
  message.clear();
  if (KindOf(fileName) == TFileKind::PascalSource) return true;
  // One listing serves both the include lookups and the linker inputs' check.
  TStringList files;
  std::string link;
  CollectFiles(projectFolder, files, link);
  TProjectFileIndex index;
  index.Build(projectFolder, std::move(files));
  TIncludeTracker tracker;
  tracker.ShareFiles(index);
  if (!ScanPascalSource(projectFolder, fileName, tracker, message)) return false;
  return CheckLinkerInputs(index, tracker, message);
}

bool ScanProject(const std::string& projectFolder, const TProjectScanOptions& options, std::string& message) {
  // The include lookups form full paths, which must meet the listing's: "." and ".." in the
  // folder's name would keep them apart.
  const std::string folder = FullPath(projectFolder);
  TStringList files;
  std::string link;
  CollectFiles(folder, files, link);
  return ScanProject(folder, std::move(files), link, options, message);
}

bool ScanProject(const std::string& projectFolder, TStringList files, const std::string& link,
                 const TProjectScanOptions& options, std::string& message) {
  TScanRelease release;
  message.clear();
  if (!link.empty()) {
    message = "The project contains a link to another location, which jobs may not use.";
    return false;
  }
  message = FirstRefusedFileName(files, options.AllowBuildEvents);
  if (!message.empty()) return false;
  TProjectFileIndex index;
  index.Build(projectFolder, std::move(files));
  TIncludeTracker tracker;
  auto scanOne = [&](const std::string& file, TIncludeTracker& own, std::string& refusal) {
    return ScanOneProjectFile(projectFolder, file, options, own, refusal);
  };
  if (!ScanFilesInParallel(index, options.Judged, scanOne, tracker, message)) return false;
  return !options.ScanSources || CheckLinkerInputs(index, tracker, message);
}

}  // namespace relay
