// The files Free Pascal's lookup of an include name may open.
#include "guard/include_lookup.h"

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/paths.h"

namespace relay {

namespace {

TStringList NameVariants(const std::string& name) {
  TStringList names{name};
  if (ExtractFileExt(ExtractFileName(name)).empty()) {
    for (const char* ext : {".inc", ".pp", ".pas"}) names.push_back(name + ext);
  }
  if (name.size() > 1 && name.back() == '.') names.push_back(name.substr(0, name.size() - 1));
  return names;
}

// On a file system that tells letter case apart, the compiler tries the name as written, in
// lower case and in upper case.
// Where the file system ignores case, the name as written finds them all.
TStringList CaseForms(const std::string& name) {
  if (PathNamesIgnoreCase()) return {name};
  std::string dir = ExtractFilePath(name);
  std::string file = ExtractFileName(name);
  TStringList forms;
  for (std::string form : {name, AsciiLower(name), AsciiUpper(name), dir + AsciiLower(file), dir + AsciiUpper(file)})
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  return forms;
}

void AddExisting(const std::string& folder, const TStringList& forms, TStringList& found) {
  for (const std::string& form : forms) {
    std::string path = FullPath(JoinPath(folder, form));
    if (FileExists(path) && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  }
}

}  // namespace

TStringList IncludeCandidates(const std::string& includingFile, const std::string& name, const TStringList& folders,
                              bool& foundBeside) {
  TStringList forms;
  for (const std::string& variant : NameVariants(ToNativeSeparators(name)))
    for (const std::string& form : CaseForms(variant)) forms.push_back(form);
  TStringList found;
  AddExisting(ExtractFileDir(includingFile), forms, found);
  foundBeside = !found.empty();
  if (foundBeside) return found;
  for (const std::string& folder : folders) AddExisting(folder, forms, found);
  return found;
}

TStringList FoldersOfFiles(const std::string& projectFolder, const TStringList& files) {
  std::set<std::string> seen{projectFolder};
  TStringList folders{projectFolder};
  for (const std::string& file : files) {
    std::string folder = ExtractFileDir(file);
    if (seen.insert(folder).second) folders.push_back(folder);
  }
  return folders;
}

}  // namespace relay
