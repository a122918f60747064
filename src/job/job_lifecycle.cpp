// The pieces of one job's life that stand on their own: names, budgets, retry pauses and the texts sent back.
#include "job/job_lifecycle.h"

#include <algorithm>

#include "net/json.h"
#include "os/console.h"
#include "os/folder_tree.h"
#include "os/paths.h"

namespace relay {

namespace {

bool IsUtf8ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string JobFolderName(const std::string& id) {
  // Eight characters, not bytes: a name never ends in half a character.
  size_t end = 0;
  for (int count = 0; end < id.size() && count < 8; ++count) {
    ++end;
    while (end < id.size() && IsUtf8ContinuationByte(id[end])) ++end;
  }
  return id.substr(0, end);
}

bool IsPlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows drops trailing dots and blanks from a path's last name, so "..." or "x " would
  // name the jobs folder itself or another folder than the one shown.
  if (name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\\' || c == '/' || c == ':' || (static_cast<unsigned char>(c) < 32);
  });
}

std::string JobCallPath(const std::string& id, const std::string& call) {
  // The id is the service's own text; written as one escaped segment it can only ever name
  // this job, never another path of the service.
  static const char kHex[] = "0123456789ABCDEF";
  std::string segment;
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      segment += c;
    } else {
      segment += '%';
      segment += kHex[b >> 4];
      segment += kHex[b & 15];
    }
  }
  return "/relay/jobs/" + segment + "/" + call;
}

namespace {

// What is left of the budget; bounded so that an absurd budget from the service cannot
// overflow the arithmetic.
int64_t BudgetLeftMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  budgetMinutes = std::clamp<int64_t>(budgetMinutes, -1000000000, 1000000000);
  return startMs + budgetMinutes * 60000 - nowMs;
}

}  // namespace

int64_t BuildTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  return std::max<int64_t>(BudgetLeftMs(startMs, budgetMinutes, nowMs) - 20000, 5000);
}

int64_t TransferTimeLimitMs(int64_t startMs, int64_t budgetMinutes, int64_t nowMs) {
  return std::max<int64_t>(BudgetLeftMs(startMs, budgetMinutes, nowMs), 60000);
}

int NextRetryDelay(int delaySeconds) {
  constexpr int kDelayCapSeconds = 60;
  return delaySeconds < kDelayCapSeconds ? delaySeconds * 2 : delaySeconds;
}

std::string ResultJsonText(const TBuildSummary& summary) {
  return JsonObject({JsonPair("exit_code", JsonInt(summary.ExitCode)),
                     JsonPair("error_count", JsonInt(summary.ErrorCount)),
                     JsonPair("warning_count", JsonInt(summary.WarningCount)),
                     JsonPair("duration_ms", JsonInt(summary.DurationMs)),
                     JsonPair("compiler", JsonQuote(summary.Compiler)),
                     JsonPair("compiler_version", JsonQuote(summary.CompilerVersion)),
                     JsonPair("timed_out", JsonBool(summary.TimedOut))});
}

std::string FinishBodyText(const TBuildSummary& summary, const TStringList& lines) {
  return JsonObject({JsonPair("exit_code", JsonInt(summary.ExitCode)),
                     JsonPair("error_count", JsonInt(summary.ErrorCount)),
                     JsonPair("warning_count", JsonInt(summary.WarningCount)),
                     JsonPair("duration_ms", JsonInt(summary.DurationMs)),
                     JsonPair("lines", JsonStringArray(lines))});
}

std::string JobSummaryText(const std::string& status, const TBuildSummary& summary) {
  std::string seconds = Format("%.1f", static_cast<double>(summary.DurationMs) / 1000.0);
  size_t dot = seconds.find('.');
  if (dot != std::string::npos) seconds.replace(dot, 1, LocaleDecimalSeparator());
  return Format("%s: %d error(s), %d warning(s), %s s", status.c_str(), summary.ErrorCount, summary.WarningCount,
                seconds.c_str());
}

void AddFolderEntries(const std::string& folder, const std::string& prefix, TStringList& files, TStringList& names) {
  TStringList listed;
  ListFiles(folder, listed);
  const std::string base = IncludeTrailingDelim(folder);
  for (const std::string& path : listed) {
    std::string below = StartsWith(path, base) ? path.substr(base.size()) : ExtractFileName(path);
    files.push_back(path);
    names.push_back(prefix + ReplaceChar(below, PathDelim(), '/'));
  }
}

}  // namespace relay
