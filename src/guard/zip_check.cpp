// The entry-name check: whether a job zip may be unpacked at all, decided from its names alone.
#include "guard/zip_check.h"

#include "base/text.h"

namespace relay {

namespace {

bool HasForbiddenCharacter(const std::string& workName) {
  for (char c : workName)
    if (static_cast<unsigned char>(c) < 32 || c == ':') return true;
  return false;
}

// ".." climbs out; a trailing dot or space is dropped by Windows, so "a." or "a " would
// name another file than the one approved.
bool IsForbiddenSegment(const std::string& segment) {
  if (segment == "..") return true;
  if (EndsWith(segment, ".") && segment != ".") return true;
  return EndsWith(segment, " ");
}

// Every folder of the job may reach the compiler in a search path, where Free Pascal splits
// at ";", fills "$NAME$" from the environment and reads a leading "~" as the home folder.
bool IsForbiddenFolderName(const std::string& segment) {
  return segment.find(';') != std::string::npos || segment.find('$') != std::string::npos ||
         (!segment.empty() && segment.front() == '~');
}

// Joined rather than formatted, so a name holding a NUL byte is still quoted whole.
std::string EntrySentence(const std::string& name, const char* rest) {
  return "Zip entry \"" + name + "\" " + rest;
}

// Empty when the name passes, otherwise the sentence that refuses it.
std::string CheckOneEntry(const std::string& name) {
  std::string workName = ReplaceChar(name, '\\', '/');
  if (workName.empty()) return "The zip has an entry with no name.";
  if (HasForbiddenCharacter(workName))
    return EntrySentence(name, "has a character that is not allowed in a path.");
  if (workName[0] == '/') return EntrySentence(name, "is an absolute path.");
  TStringList segments = SplitString(workName, '/');
  for (size_t i = 0; i < segments.size(); ++i) {
    if (IsForbiddenSegment(segments[i])) return EntrySentence(name, "has a path segment that is not allowed.");
    if (i + 1 < segments.size() && IsForbiddenFolderName(segments[i]))
      return EntrySentence(name, "has a folder name that is not allowed.");
  }
  return std::string();
}

}  // namespace

bool CheckZipEntries(const TStringList& names, std::string& message) {
  message.clear();
  for (const std::string& name : names) {
    message = CheckOneEntry(name);
    if (!message.empty()) return false;
  }
  return true;
}

bool CheckZipTotals(uint64_t bytes, uint64_t files, std::string& message) {
  message.clear();
  if (bytes <= kMaxUnpackedBytes && files <= kMaxUnpackedFiles) return true;
  message = Format("The project zip unpacks to %s in %llu files, more than this machine accepts (4 GiB, 200,000 files).",
                   ByteSizeText(bytes).c_str(), static_cast<unsigned long long>(files));
  return false;
}

}  // namespace relay
