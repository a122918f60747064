// The one layout of a job's folder, shared by the job's life and the build driver, and the
// files in it that are never output.
#pragma once

#include <string>

namespace relay {

// Every path of one job folder, without trailing separators. The folder has two areas: the
// build's area, the one folder a confined build may write, and beside it the connector's own
// files, which the build can neither write nor replace, read or written by the connector after
// the build has started.
struct TJobFolder {
  std::string Root;
  std::string InputZip;    // the downloaded project, removed once extracted
  std::string BuildLog;    // the compiler's output, then the diagnostics and refusals
  std::string ResultJson;  // the summary, one line
  std::string ResultZip;   // what is uploaded
  std::string BuildArea;   // everything below is the build's
  std::string Src;         // the extracted project
  std::string Out;         // what the compiler produces: returned as output/
  std::string Dcu;         // compiled units and other intermediate files, never returned
  std::string Tmp;         // the build's temporary folder (TMPDIR), never returned
};

// The build's area below a job folder, and its output folder below the job folder, as names
// with "/" between folders.
inline constexpr const char* kBuildAreaName = "build";
inline constexpr const char* kOutputBelowRoot = "build/out";
// The marker's name in every job folder the connector makes (only a folder that holds it is
// ever removed), and the prefixes of a job folder's name while it is made or removed.
inline constexpr const char* kJobMarkerName = ".relay-job";
inline constexpr const char* kMakingPrefix = ".relay-making-";
inline constexpr const char* kRemovingPrefix = ".relay-removing-";

// The job folder's name: the first eight characters of the job id (all of it when shorter).
std::string JobFolderName(const std::string& id);
// Whether a name can be one plain folder inside the jobs folder: not empty, not "." or "..",
// without "\", "/", ":" or control characters, and not ending in a dot or a blank.
bool IsPlainFolderName(const std::string& name);

// The layout below root, which is used as given (make it absolute first where it matters).
TJobFolder JobFolderAt(const std::string& root);
// Whether the folder was made by the connector (it holds the marker, a plain file).
bool IsMarkedJobFolder(const std::string& root);
// Removes a job folder so that a connector killed meanwhile leaves nothing the next start
// does not know as its own: moved aside under a transit name first (or, where that is refused,
// emptied in place with its marker last); links in it go themselves, never followed. What
// could not be removed stays, marked or under the transit name. Reports nothing.
void RemoveJobFolder(const std::string& root);
// Makes root (gone) with its marker under a transit name and moves it into place, then makes
// the folders of the layout below it; false when that fails.
bool MakeJobFolder(const TJobFolder& folder);
// Whether a name in the jobs folder is one of a job folder being made or removed, which the
// connector alone gives ("<prefix><job folder name>").
bool IsJobFolderInTransit(const std::string& name);

// Whether a file directly in the output folder is Free Pascal's link script (link*.res) or
// its linking batch (ppas.sh, ppas.bat). They name the job folder's absolute path and the
// machine's library folders, so they never go back to the service.
bool IsLinkerLeftover(const std::string& nameInOutputFolder);

}  // namespace relay
