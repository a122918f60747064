// The safety gate between an extracted job and the compiler.
#pragma once

#include <string>

#include "base/text.h"
#include "guard/source_scan.h"

namespace relay {

// What the project scan takes a file for, by its extension.
enum class TFileKind { Other, PascalSource, ResourceScript, ProjectFile, CompiledUnit };
TFileKind KindOf(const std::string& fileName);

// How a project is scanned: the build's platform and configuration (what $(Platform) and
// $(Config) stand for), whether build events and what steers MSBuild are allowed, and whether
// the sources and the paths they reach are judged.
struct TProjectScanOptions {
  std::string Platform;
  std::string Config;
  bool AllowBuildEvents = false;
  bool ScanSources = false;
  // What the extraction's judges found of the sources (null: every source is read here). It
  // must hold the judgements of the files as they are in projectFolder now.
  const TJudgedFiles* Judged = nullptr;
};

// True when the project in projectFolder may be built; otherwise false with one message.
// Raises only file errors.
bool ScanProject(const std::string& projectFolder, const TProjectScanOptions& options, std::string& message);
// The same with the project's listing already made (CollectFiles: its files and link).
bool ScanProject(const std::string& projectFolder, TStringList files, const std::string& link,
                 const TProjectScanOptions& options, std::string& message);

// The source the compiler is given, scanned as Pascal whatever its extension (the compilers
// take any name); a Pascal source by extension is already scanned by ScanProject. Raises
// only file errors.
bool ScanMainSource(const std::string& projectFolder, const std::string& fileName, std::string& message);

// The checks of one project file (.dproj). Raises only file errors.
bool ScanProjectFile(const std::string& projectFolder, const std::string& fileName, const TProjectScanOptions& options,
                     std::string& message);

// One path property's value to check, and where it stands.
struct TPathListCheck {
  std::string ProjectFolder;
  std::string BaseFolder;  // the folder the project file is in, which relative paths start from
  std::string PropertyName;
  std::string Value;
  std::string Platform;
  std::string Config;
  std::string FileLabel;  // the project file's name, for the message
};

// The checks of one path property's value; $(Platform) and $(Config) are filled in first.
bool CheckPathList(const TPathListCheck& check, std::string& message);

// Whether a pre-build, pre-link or post-build event has content.
bool HasBuildEvent(const std::string& text);
// fpc.cfg or dcc*.cfg, letter case ignored.
bool IsCompilerConfigFile(const std::string& name);
// The seven output properties the build driver sets itself on the MSBuild command line.
bool IsOutputProperty(const std::string& name);

}  // namespace relay
