// The files Free Pascal's lookup of an include name may open.
#include "guard/include_lookup.h"

#include <algorithm>

#include "guard/path_rules.h"
#include "os/paths.h"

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

void AddIfListed(const std::string& path, const TProjectFileIndex& index, TStringList& found) {
  if (index.Contains(path) && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
}

// Relative, and every part between separators ("/" or "\\") a name: none empty, "." or "..".
bool IsPlainRelative(const std::string& form) {
  if (form.empty() || IsAbsolutePath(form)) return false;
  size_t start = 0;
  for (size_t at = 0; at <= form.size(); ++at) {
    if (at < form.size() && form[at] != '/' && form[at] != '\\') continue;
    std::string_view part(form.data() + start, at - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = at + 1;
  }
  return true;
}

// False only when no listed file can be the form beside any folder: a plain relative form
// whose name ends in neither a dot nor a blank keeps its name when the full path is formed
// (Windows drops trailing dots and blanks), so a listed file of that name must exist. Spares
// forming and looking up the full path of the many forms that name nothing. The answer is the
// same for every letter case of the form.
bool MayBeListed(const std::string& form, const TProjectFileIndex& index) {
  std::string name = ExtractFileName(form);
  if (name.empty() || name.back() == '.' || name.back() == ' ' || !IsPlainRelative(form)) return true;
  return index.HasFileNamed(AsciiLower(name));
}

}  // namespace

std::string TProjectFileIndex::Key(const std::string& path) const {
  return PathNamesIgnoreCase() ? AsciiLower(path) : path;
}

void TProjectFileIndex::Build(const std::string& projectFolder, TStringList files) {
  FFiles = std::move(files);
  FFiles.shrink_to_fit();  // a listing grows by doubling; the index keeps it for the whole scan
  FLowerFiles.clear();
  if (PathNamesIgnoreCase())
    for (const std::string& file : FFiles) FLowerFiles.push_back(AsciiLower(file));
  const TStringList& keys = PathNamesIgnoreCase() ? FLowerFiles : FFiles;
  // At most half full, so that a search meets a free slot soon.
  size_t slots = 16;
  while (slots < FFiles.size() * 2) slots *= 2;
  FNumberSlots.assign(slots, TNumberSlot());
  FFolderKeys = {Key(projectFolder)};
  FNameSlots.assign(slots, TNumberSlot());
  FNextNamed.assign(FFiles.size(), kNoFile);
  // While the chains are made: by a chain's first file, its last so far.
  std::vector<uint32_t> lastNamed(FFiles.size(), kNoFile);
  FFolders = {projectFolder};
  for (uint32_t number = 0; number < FFiles.size(); ++number) {
    const std::string& file = FFiles[number];
    const uint32_t hash = TextHash32(keys[number]);
    TNumberSlot& slot = FNumberSlots[NumberSlotOf(keys[number], hash)];
    if (slot.Number == kNoFile) slot = TNumberSlot{hash, number};
    const std::string lowerName = AsciiLower(ExtractFileName(file));
    const uint32_t nameHash = TextHash32(lowerName);
    TNumberSlot& named = FNameSlots[NameSlotOf(lowerName, nameHash)];
    if (named.Number == kNoFile) named = TNumberSlot{nameHash, number};
    const uint32_t first = named.Number;
    if (first != number) FNextNamed[lastNamed[first]] = number;
    lastNamed[first] = number;
    std::string folder = ExtractFileDir(file);
    if (FFolderKeys.insert(Key(folder)).second) FFolders.push_back(folder);
  }
}

std::vector<uint32_t> TProjectFileIndex::FilesNamed(const std::string& lowerName) const {
  std::vector<uint32_t> numbers;
  for (uint32_t number = FirstNamed(lowerName); number != kNoFile; number = FNextNamed[number]) numbers.push_back(number);
  return numbers;
}

const std::string& TProjectFileIndex::KeyOfNumber(uint32_t number) const {
  return PathNamesIgnoreCase() ? FLowerFiles[number] : FFiles[number];
}

uint32_t TextHash32(std::string_view text) {
  const uint64_t hash = std::hash<std::string_view>{}(text);
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

size_t TProjectFileIndex::NumberSlotOf(std::string_view key, uint32_t hash) const {
  return ProbeSlots(FNumberSlots, hash, IsFreeSlot, [&](const TNumberSlot& slot) {
    return slot.Hash == hash && KeyOfNumber(slot.Number) == key;
  });
}

size_t TProjectFileIndex::NameSlotOf(std::string_view lowerName, uint32_t hash) const {
  return ProbeSlots(FNameSlots, hash, IsFreeSlot, [&](const TNumberSlot& slot) {
    if (slot.Hash != hash) return false;
    const std::string& file = FFiles[slot.Number];
    size_t start = file.size();
    while (start > 0 && !IsPathDelim(file[start - 1])) --start;
    return SameText(std::string_view(file).substr(start), lowerName);
  });
}

uint32_t TProjectFileIndex::FirstNamed(std::string_view lowerName) const {
  return FNameSlots.empty() ? kNoFile : FNameSlots[NameSlotOf(lowerName, TextHash32(lowerName))].Number;
}

long TProjectFileIndex::FileNumber(const std::string& fullPath) const {
  if (FNumberSlots.empty()) return -1;
  std::string lowered;
  const std::string_view key = PathNamesIgnoreCase() ? std::string_view(lowered = AsciiLower(fullPath)) : fullPath;
  const TNumberSlot& slot = FNumberSlots[NumberSlotOf(key, TextHash32(key))];
  return slot.Number == kNoFile ? -1 : static_cast<long>(slot.Number);
}

void TProjectFileIndex::FindInFolders(const TStringList& forms, TStringList& found) const {
  for (const std::string& form : forms) {
    if (!IsPlainRelative(form)) {
      // Rare: a form that climbs or names "."; judged folder by folder.
      for (const std::string& folder : FFolders) AddIfListed(FullPath(JoinPath(folder, form)), *this, found);
      continue;
    }
    const std::string tail = std::string(1, PathDelim()) + form;
    for (uint32_t number : FilesNamed(AsciiLower(ExtractFileName(form)))) {
      const std::string& file = FFiles[number];
      if (file.size() <= tail.size() || Key(file.substr(file.size() - tail.size())) != Key(tail)) continue;
      if (FFolderKeys.count(Key(file.substr(0, file.size() - tail.size()))) != 0 &&
          std::find(found.begin(), found.end(), file) == found.end())
        found.push_back(file);
    }
  }
}

TStringList IncludeNameForms(const std::string& name, const TProjectFileIndex& index) {
  TStringList forms;
  for (const std::string& variant : NameVariants(ToNativeSeparators(name)))
    if (MayBeListed(variant, index))
      for (const std::string& form : CaseForms(variant)) forms.push_back(form);
  return forms;
}

TStringList FindBeside(const std::string& includingFile, const TStringList& forms, const TProjectFileIndex& index) {
  TStringList found;
  const std::string beside = ExtractFileDir(includingFile);
  for (const std::string& form : forms) AddIfListed(FullPath(JoinPath(beside, form)), index, found);
  return found;
}

}  // namespace relay
