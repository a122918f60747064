// The safety gate between an extracted job and the compiler.
#pragma once

#include <string>

#include "base/text.h"

namespace relay {

// What the project scan takes a file for, by its extension.
enum class TFileKind { Other, PascalSource, ResourceScript, ProjectFile, CompiledUnit };
TFileKind KindOf(const std::string& fileName);

// True when the project in projectFolder may be built; otherwise false with one message.
// Raises only file errors.
bool ScanProject(const std::string& projectFolder, const std::string& platform, const std::string& config,
                 bool allowBuildEvents, bool scanSources, std::string& message);
// The same with the project's listing already made (CollectFiles: its files and link).
bool ScanProject(const std::string& projectFolder, TStringList files, const std::string& link,
                 const std::string& platform, const std::string& config, bool allowBuildEvents, bool scanSources,
                 std::string& message);

// The source the compiler is given, scanned as Pascal whatever its extension (the compilers
// take any name); a Pascal source by extension is already scanned by ScanProject. Raises
// only file errors.
bool ScanMainSource(const std::string& projectFolder, const std::string& fileName, std::string& message);

// The checks of one project file (.dproj). Raises only file errors.
bool ScanProjectFile(const std::string& projectFolder, const std::string& fileName, const std::string& platform,
                     const std::string& config, bool allowBuildEvents, bool scanSources, std::string& message);

// The checks of one path property's value; $(Platform) and $(Config) are filled in first.
bool CheckPathList(const std::string& projectFolder, const std::string& baseFolder, const std::string& propertyName,
                   const std::string& value, const std::string& platform, const std::string& config,
                   const std::string& fileLabel, std::string& message);

// Whether a pre-build, pre-link or post-build event has content.
bool HasBuildEvent(const std::string& text);
// fpc.cfg or dcc*.cfg, letter case ignored.
bool IsCompilerConfigFile(const std::string& name);
// The seven output properties the build driver sets itself on the MSBuild command line.
bool IsOutputProperty(const std::string& name);

}  // namespace relay
