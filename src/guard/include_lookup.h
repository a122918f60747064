// The files Free Pascal's lookup of an include name may open.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"

namespace relay {

// An included name as a scanned file wrote it, and the label its refusal would carry.
struct TIncludeRef {
  std::string Label;
  std::string Name;
};
using TIncludeRefs = std::vector<TIncludeRef>;

// Every existing file that Free Pascal's lookup of name from includingFile could open: the
// name as written, in lower case and in upper case, with the extensions it adds (.inc, .pp,
// .pas when there is none; without a trailing dot), beside the including file and then in
// each of folders (the working folder and the -Fi folders are among them). A name found
// beside the including file ends the lookup there, so only those are given, and
// foundBeside is set.
TStringList IncludeCandidates(const std::string& includingFile, const std::string& name, const TStringList& folders,
                              bool& foundBeside);

// The folders holding at least one file of the list, and projectFolder itself.
TStringList FoldersOfFiles(const std::string& projectFolder, const TStringList& files);

}  // namespace relay
