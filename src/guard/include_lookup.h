// The files Free Pascal's lookup of an include name may open.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace relay {

// An included name as a scanned file wrote it, and the label its refusal would carry.
struct TIncludeRef {
  std::string Label;
  std::string Name;
};
using TIncludeRefs = std::vector<TIncludeRef>;

// The project's files and folders in memory, so that a lookup asks the listing, never the
// disk, and costs the same however many folders the project has.
class TProjectFileIndex {
public:
  // files: full paths below projectFolder, as the project listing gives them.
  void Build(const std::string& projectFolder, const TStringList& files);
  bool Contains(const std::string& fullPath) const;
  // Adds every listed file that is folder + separator + form for one of the folders holding
  // at least one file, or the project folder itself.
  void FindInFolders(const TStringList& forms, TStringList& found) const;

private:
  std::string Key(const std::string& path) const;
  std::unordered_set<std::string> FFileKeys;
  std::unordered_set<std::string> FFolderKeys;
  std::unordered_map<std::string, TStringList> FByLowerName;
  TStringList FFolders;  // the folders of FFolderKeys, as listed
};

// Every existing file that Free Pascal's lookup of name from includingFile could open: the
// name as written, in lower case and in upper case, with the extensions it adds (.inc, .pp,
// .pas when there is none; without a trailing dot), beside the including file and then, when
// searchFolders, in each folder of the project (the working folder and the -Fi folders are
// among them). A name found beside the including file ends the lookup there, so only those
// are given, and foundBeside is set. The index is asked, never the disk.
TStringList IncludeCandidates(const std::string& includingFile, const std::string& name,
                              const TProjectFileIndex& index, bool searchFolders, bool& foundBeside);

}  // namespace relay
