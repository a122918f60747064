// What a compiler's build.log becomes: local paths hidden, errors and warnings counted.
#pragma once

#include <string>

#include "base/text.h"
#include "compile/build_driver.h"

namespace relay {

// Why a job ended early when the connector was stopped.
inline constexpr const char* kBuildStoppedReason = "The build was stopped on the worker machine.";

std::string HideLocalPaths(const std::string& text, const std::string& jobDir);
void ReadDiagnostics(const std::string& text, TStringList& lines, int& errors, int& warnings);
// The one way a job's failure becomes an "error:" line: counted, listed for the finish, and
// appended to the log at logPath (none when it is empty), the local paths in it hidden as
// HideLocalPaths hides them (the job folder being the folder of logPath).
void RecordBuildError(TBuildSummary& summary, TStringList& lines, const std::string& reason, const std::string& logPath);
// The same for a "warning:" line, which leaves the exit code alone.
void RecordBuildWarning(TBuildSummary& summary, TStringList& lines, const std::string& text, const std::string& logPath);
void FinishBuildLog(TBuildSummary& summary, TStringList& lines, const std::string& jobDir, const std::string& logPath);

// How texts that leave the machine name the user's profile folder.
struct TProfileAlias {
  std::string Variable;  // the environment variable that holds the profile folder
  std::string Shown;     // the text shown in its place
};

// Windows: USERPROFILE shown as "%USERPROFILE%"; POSIX: HOME shown as "~".
TProfileAlias ProfileFolderAlias();

}  // namespace relay
