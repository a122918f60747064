// Fitting a compiler's arguments onto the command line, or into a response file.
#include "compile/command_line_fit.h"

#include <algorithm>

#include "base/utf8.h"
#include "os/files.h"
#include "os/process.h"
#include "os/text_file.h"

namespace relay {

namespace {

// Free Pascal trims blanks, tabs and commas from both ends of a line and ends the line at a
// line break, so such an option would arrive as another one.
bool FitsOnOneResponseLine(const std::string& option) {
  if (option.find_first_of("\r\n") != std::string::npos) return false;
  return option.empty() || (option.back() != ' ' && option.back() != '\t' && option.back() != ',');
}

}  // namespace

bool FitsOnCommandLine(const std::string& exe, const TStringList& args, size_t limit) {
  return Utf8ToUtf16(CommandLineFor(exe, args)).size() + 1 <= limit;
}

bool MoveOptionsToResponseFile(TStringList& args, const std::string& responseFile) {
  if (args.empty()) return true;
  const std::string project = args.back();
  args.pop_back();
  if (!std::all_of(args.begin(), args.end(), FitsOnOneResponseLine)) {
    args.push_back(project);
    return false;
  }
  std::string text;
  for (const std::string& option : args) text += option + "\n";
  WriteFileBytes(responseFile, Utf8ToAnsi(text));
  args = {"@" + responseFile, project};
  return true;
}

std::string TooManyFoldersReason(size_t folderCount) {
  return Format("The project has more source folders than a command line can hold (%zu).", folderCount);
}

}  // namespace relay
