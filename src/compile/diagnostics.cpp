// What a compiler's build.log becomes: local paths hidden, errors and warnings counted.
#include "compile/diagnostics.h"

#include <algorithm>
#include <unordered_set>

#include "base/utf8.h"
#include "compile/build_confinement.h"
#include "compile/job_folder.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/text_file.h"

namespace relay {

namespace {

constexpr size_t kMaxListedLines = 200;

bool IsOnlyDelimiters(std::string_view path) { return std::all_of(path.begin(), path.end(), IsPathDelim); }

// An MSBuild line ends with " [<project file>]"; without it the same diagnostic printed for
// two projects would count twice.
std::string WithoutProjectSuffix(const std::string& line) {
  if (line.empty() || line.back() != ']') return line;
  size_t open = line.rfind('[');
  if (open == std::string::npos || open == 0 || line[open - 1] != ' ') return line;
  if (AsciiLower(line.substr(open)).find("proj]") == std::string::npos) return line;
  return TrimRight(line.substr(0, open));
}

enum class TLineKind { Other, Error, Warning };

TLineKind Classify(const std::string& line) {
  std::string lower = AsciiLower(line);
  auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
  if (has(": error ") || has(") error: ") || has(": fatal ") || has(") fatal: ") || StartsWith(lower, "fatal: ") ||
      StartsWith(lower, "error: ")) {
    return TLineKind::Error;
  }
  if (has(": warning ") || has(") warning: ")) return TLineKind::Warning;
  return TLineKind::Other;
}

// A log that does not exist yet starts empty, in the ANSI code page.
void AppendToLog(const std::string& logPath, const std::string& line) {
  TTextFile log;
  if (FileExists(logPath)) log = ReadTextFile(logPath);
  TStringList logLines = SplitLines(log.Text);
  logLines.push_back(line);
  WriteTextLines(logPath, logLines, log.Encoding);
}

}  // namespace

std::string HideLocalPaths(const std::string& text, const std::string& jobDir) {
  std::string result = text;
  std::string folder = ExcludeTrailingDelim(jobDir);
  // An empty or root folder would turn every separator of the text into nothing.
  if (!IsOnlyDelimiters(folder)) {
    std::string withDelim = folder + PathDelim();
    const std::string area = withDelim + kBuildAreaName + PathDelim();
    result = ReplaceText(result, area + "src" + PathDelim(), "");
    result = ReplaceText(result, area, "");
    result = ReplaceText(result, withDelim, "");
    result = ReplaceText(result, folder, ".");
  }
  TProfileAlias profile = ProfileFolderAlias();
  std::string profileDir = GetEnv(profile.Variable);
  if (!IsOnlyDelimiters(profileDir)) result = ReplaceText(result, profileDir, profile.Shown);
  return result;
}

void ReadDiagnostics(const std::string& text, TStringList& lines, int& errors, int& warnings) {
  errors = 0;
  warnings = 0;
  std::unordered_set<std::string> counted;
  for (const std::string& raw : SplitLines(text)) {
    // The lines go to the service, which reads only UTF-8; build.log keeps the bytes as the
    // compiler wrote them.
    std::string line = RepairUtf8(Trim(raw));
    if (line.empty()) continue;
    line = WithoutProjectSuffix(line);
    TLineKind kind = Classify(line);
    if (kind == TLineKind::Other) continue;
    if (!counted.insert(line).second) continue;
    ++(kind == TLineKind::Error ? errors : warnings);
    if (lines.size() < kMaxListedLines) lines.push_back(line);
  }
}

namespace {
// The connector's own lines name the folders they judged (the settings folder, the home, the
// job's files); they leave the machine in the finish and in build.log, so the same hiding
// as the compiler's output applies. build.log lies in the job folder.
void RecordLine(TStringList& lines, const char* kind, const std::string& text, const std::string& logPath) {
  std::string line = kind + HideLocalPaths(text, logPath.empty() ? std::string() : ExtractFileDir(logPath));
  lines.push_back(RepairUtf8(line));
  if (!logPath.empty()) AppendToLog(logPath, line);
}
}  // namespace

void RecordBuildError(TBuildSummary& summary, TStringList& lines, const std::string& reason, const std::string& logPath) {
  summary.ExitCode = 1;
  ++summary.ErrorCount;
  RecordLine(lines, "error: ", reason, logPath);
}

void RecordBuildWarning(TBuildSummary& summary, TStringList& lines, const std::string& text, const std::string& logPath) {
  ++summary.WarningCount;
  RecordLine(lines, "warning: ", text, logPath);
}

namespace {

bool HoldsAny(const std::string& text, std::initializer_list<const char*> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](const char* p) { return text.find(p) != std::string::npos; });
}

// How the POSIX runner reports a program that the system ended for writing past its file
// size limit: 128 + SIGXFSZ.
constexpr int kEndedByFileSizeLimit = 128 + 25;

// The limit that ended a failed build, told by what the compilers, linkers and the C library
// say when the system refuses memory, a process or a larger file.
std::string LimitLine(const std::string& text, const TBuildSummary& summary) {
  const TBuildLimits& limits = summary.Limits;
  if (summary.ExitCode == 0) return "";
  if (limits.MemoryBytes > 0 && HoldsAny(text, {"No memory left", "Out of memory", "out of memory", "memory exhausted",
                                                "Cannot allocate memory", "std::bad_alloc", "MemoryError"}))
    return Format("error: The build used more memory than this machine allows (%s).",
                  WholeUnitSizeText(limits.MemoryBytes).c_str());
  if (limits.Processes > 0 && HoldsAny(text, {"Resource temporarily unavailable", "Cannot fork", "fork: retry"}))
    return Format("error: The build started more processes than this machine allows (%d).", limits.Processes);
  if (limits.FileBytes > 0 && (summary.ExitCode == kEndedByFileSizeLimit ||
                               HoldsAny(text, {"File size limit exceeded", "File too large"})))
    return Format("error: The build wrote a larger file than this machine allows (%s).",
                  WholeUnitSizeText(limits.FileBytes).c_str());
  return "";
}

}  // namespace

void FinishBuildLog(TBuildSummary& summary, TStringList& lines, const std::string& jobDir, const std::string& logPath) {
  TTextFile log = ReadTextFile(logPath);
  std::string text = HideLocalPaths(log.Text, jobDir);
  ReadDiagnostics(text, lines, summary.ErrorCount, summary.WarningCount);
  TStringList logLines = SplitLines(text);
  // At most one closing line, which the log and the finish both carry and which counts.
  std::string line;
  if (summary.Stopped) {
    line = std::string("error: ") + kBuildStoppedReason;
    summary.ExitCode = 1;
  } else if (summary.TimedOut && summary.Limits.Minutes > 0) {
    line = Format("error: The build took longer than this machine allows (%lld minutes).",
                  static_cast<long long>(summary.Limits.Minutes));
    summary.ExitCode = -1;
  } else if (summary.TimedOut) {
    // The time the compiler really ran, not the limit it was given.
    line = Format("error: The build was stopped after %lld seconds (the relay's time limit).",
                  static_cast<long long>(summary.DurationMs / 1000));
    summary.ExitCode = -1;
  } else if (std::string limit = LimitLine(text, summary); !limit.empty()) {
    line = limit;
  } else if (summary.ExitCode != 0 && summary.ErrorCount == 0) {
    line = Format("error: The compiler exited with code %d; see build.log.", summary.ExitCode);
  }
  if (!line.empty()) {
    logLines.push_back(line);
    lines.push_back(line);
    ++summary.ErrorCount;
  }
  WriteTextLines(logPath, logLines, log.Encoding);
}

}  // namespace relay
