// The files Free Pascal's lookup of an include name may open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace relay {

// The scan's tables find their entries by open addressing: slots in an array a power of two
// long, searched from the key's hash on. FreeSlot says whether a slot is free, Matches whether
// it holds the key; the answer is the first slot that does either.
template <typename TSlot, typename TFreeSlot, typename TMatches>
size_t ProbeSlots(const std::vector<TSlot>& slots, uint32_t hash, const TFreeSlot& freeSlot, const TMatches& matches) {
  const size_t mask = slots.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask)
    if (freeSlot(slots[at]) || matches(slots[at])) return at;
}
// A text's hash, folded to the 32 bits those tables keep.
uint32_t TextHash32(std::string_view text);

// An included name as a scanned file wrote it, and the label its refusal would carry. The
// includes of one file share their label: a large project holds thousands of them.
struct TIncludeRef {
  std::shared_ptr<const std::string> Label;
  std::string Name;
};
using TIncludeRefs = std::vector<TIncludeRef>;

// The project's files and folders in memory, so that a lookup asks the listing, never the
// disk, and costs the same however many folders the project has. The files are held once:
// the lookups refer to them by number (their place in Files()).
class TProjectFileIndex {
public:
  TProjectFileIndex() = default;
  TProjectFileIndex(const TProjectFileIndex&) = delete;  // the lookups point into the list
  TProjectFileIndex& operator=(const TProjectFileIndex&) = delete;

  // files: full paths below projectFolder, as the project listing gives them.
  void Build(const std::string& projectFolder, TStringList files);
  const TStringList& Files() const { return FFiles; }
  // The number of the listed file, or -1 when fullPath is not listed.
  long FileNumber(const std::string& fullPath) const;
  bool Contains(const std::string& fullPath) const { return FileNumber(fullPath) >= 0; }
  // The numbers of the listed files that have this name (their last part), in any letter
  // case, in listing order.
  std::vector<uint32_t> FilesNamed(const std::string& lowerName) const;
  bool HasFileNamed(const std::string& lowerName) const { return FirstNamed(lowerName) != kNoFile; }
  // Adds every listed file that is folder + separator + form for one of the folders holding
  // at least one file, or the project folder itself.
  void FindInFolders(const TStringList& forms, TStringList& found) const;

private:
  std::string Key(const std::string& path) const;
  TStringList FFiles;
  TStringList FLowerFiles;  // where names ignore case, the files' keys; otherwise FFiles are
  static constexpr uint32_t kNoFile = UINT32_MAX;
  // The files by key, open addressing over their numbers (kNoFile: a free slot), the keys read
  // where they are listed: eight bytes a file rather than a map's node.
  struct TNumberSlot {
    uint32_t Hash = 0;
    uint32_t Number = kNoFile;
  };
  std::vector<TNumberSlot> FNumberSlots;  // a power of two long
  static bool IsFreeSlot(const TNumberSlot& slot) { return slot.Number == kNoFile; }
  const std::string& KeyOfNumber(uint32_t number) const;
  // Where key's number is, or the free slot where it would go.
  size_t NumberSlotOf(std::string_view key, uint32_t hash) const;
  std::unordered_set<std::string> FFolderKeys;
  // By name in lower case, the first listed file of that name (open addressing like the
  // numbers, the names read where they are listed); each file's next of the same name follows
  // in FNextNamed (kNoFile ends the chain).
  std::vector<TNumberSlot> FNameSlots;  // as long as FNumberSlots
  std::vector<uint32_t> FNextNamed;
  // Where lowerName's first file is, or the free slot where it would go.
  size_t NameSlotOf(std::string_view lowerName, uint32_t hash) const;
  uint32_t FirstNamed(std::string_view lowerName) const;
  TStringList FFolders;  // the folders of FFolderKeys, as listed
};

// The forms Free Pascal's lookup of an included name tries: the name as written, in lower case
// and in upper case, with the extensions it adds (.inc, .pp, .pas when there is none; without
// a trailing dot). Forms that no file of index can be, wherever they are looked for, are left
// out.
TStringList IncludeNameForms(const std::string& name, const TProjectFileIndex& index);
// Every listed file that one of forms names beside includingFile. When there is one, the
// lookup ends there; otherwise it searches each folder of the project (the working folder and
// the -Fi folders are among them) with TProjectFileIndex::FindInFolders. The index is asked,
// never the disk.
TStringList FindBeside(const std::string& includingFile, const TStringList& forms, const TProjectFileIndex& index);

}  // namespace relay
