// Follows includes: each file a scan meets once, and every file inside the project an include may open.
#include "guard/source_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "guard/include_lookup.h"
#include "guard/linker_input.h"
#include "guard/path_rules.h"
#include "guard/resource_text.h"
#include "guard/scan_file.h"
#include "guard/source_lexer.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"

namespace relay {

bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  TIncludeTracker tracker;
  return ScanPascalSource(projectFolder, fileName, tracker, message);
}

bool ScanResourceText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                      std::string& message) {
  return ScanResourceLines(projectFolder, fileName, text, nullptr, message);
}

TJudgedFiles::TJudgedFiles(const std::string& projectFolder)
    : FPrefix(IncludeTrailingDelim(projectFolder)), FSlots(1024) {}

std::string_view TJudgedFiles::KeyOf(const std::string& fileName, std::string& lowered) const {
  std::string_view key = fileName;
  if (StartsWith(key, FPrefix)) key.remove_prefix(FPrefix.size());
  if (!PathNamesIgnoreCase()) return key;
  lowered = AsciiLower(key);
  return lowered;
}

uint32_t TJudgedFiles::HashOf(bool resource, std::string_view key) {
  return TextHash32(key) ^ (resource ? 0x9e3779b9u : 0u);
}

std::string_view TJudgedFiles::KeyAt(const TSlot& slot) const {
  return std::string_view(FKeyBlocks[slot.KeyAt / kKeyBlockBytes].get() + slot.KeyAt % kKeyBlockBytes,
                          slot.KeySize & ~kResourceKey);
}

bool TJudgedFiles::IsFree(const TSlot& slot) { return slot.Judgement == kFreeSlot; }

size_t TJudgedFiles::SlotOf(bool resource, std::string_view key, uint32_t hash) const {
  const uint32_t kind = resource ? kResourceKey : 0;
  return ProbeSlots(FSlots, hash, IsFree, [&](const TSlot& slot) {
    return slot.Hash == hash && (slot.KeySize & kResourceKey) == kind && KeyAt(slot) == key;
  });
}

void TJudgedFiles::Grow() {
  std::vector<TSlot> old(FSlots.size() * 2);
  old.swap(FSlots);
  for (const TSlot& slot : old)
    if (!IsFree(slot)) FSlots[ProbeSlots(FSlots, slot.Hash, IsFree, [](const TSlot&) { return false; })] = slot;
}

bool TJudgedFiles::StoreKey(std::string_view key, uint32_t& keyAt) {
  if (key.size() > kKeyBlockBytes || (FKeyBlocks.size() + 1) * kKeyBlockBytes > UINT32_MAX) return false;
  if (key.size() > kKeyBlockBytes - FKeyBlockUsed) {
    FKeyBlocks.push_back(std::make_unique<char[]>(kKeyBlockBytes));
    FKeyBlockUsed = 0;
  }
  std::memcpy(FKeyBlocks.back().get() + FKeyBlockUsed, key.data(), key.size());
  keyAt = static_cast<uint32_t>((FKeyBlocks.size() - 1) * kKeyBlockBytes + FKeyBlockUsed);
  FKeyBlockUsed += key.size();
  return true;
}

namespace {

// No count or text of a judgement comes near 4 GiB: a scanned file is at most 64 MiB.
void PutCount(std::string& bytes, size_t count) {
  const uint32_t value = static_cast<uint32_t>(count);
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& bytes, std::string_view text) {
  PutCount(bytes, text.size());
  bytes.append(text);
}

size_t TakeCount(const char*& at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

std::string_view TakeText(const char*& at) {
  const size_t size = TakeCount(at);
  std::string_view text(at, size);
  at += size;
  return text;
}

// A judgement as bytes: whether it passed, its message, its includes (a label only where it
// changes, as the includes of one file share theirs) and its linker references.
std::string JudgementBytes(const TFileJudgement& judgement) {
  std::string bytes(1, judgement.Passed ? 'p' : 'r');
  PutText(bytes, judgement.Message);
  PutCount(bytes, judgement.Includes.size());
  const std::string* label = nullptr;
  for (const TIncludeRef& include : judgement.Includes) {
    const bool same = label != nullptr && include.Label && *include.Label == *label;
    bytes += same ? '=' : '+';
    if (!same) PutText(bytes, include.Label ? *include.Label : std::string());
    label = include.Label.get();
    PutText(bytes, include.Name);
  }
  PutCount(bytes, judgement.LinkerRefs.size());
  for (const std::string& reference : judgement.LinkerRefs) PutText(bytes, reference);
  return bytes;
}

TFileJudgement JudgementOf(const char* at) {
  TFileJudgement judgement;
  judgement.Passed = *at++ == 'p';
  judgement.Message = std::string(TakeText(at));
  const size_t includes = TakeCount(at);
  std::shared_ptr<const std::string> label;
  for (size_t k = 0; k < includes; ++k) {
    if (*at++ == '+') label = std::make_shared<const std::string>(TakeText(at));
    judgement.Includes.push_back({label, std::string(TakeText(at))});
  }
  const size_t references = TakeCount(at);
  for (size_t k = 0; k < references; ++k) judgement.LinkerRefs.emplace_back(TakeText(at));
  return judgement;
}

}  // namespace

const char* TJudgedFiles::StoreJudgement(std::string_view bytes) {
  constexpr size_t kBlockBytes = 64 * 1024;
  if (bytes.size() > FJudgementRoom) {
    FJudgementRoom = std::max(kBlockBytes, bytes.size());
    FJudgementBlocks.push_back(std::make_unique<char[]>(FJudgementRoom));
    FJudgementFree = FJudgementBlocks.back().get();
  }
  char* stored = FJudgementFree;
  std::memcpy(stored, bytes.data(), bytes.size());
  FJudgementFree += bytes.size();
  FJudgementRoom -= bytes.size();
  return stored;
}

void TJudgedFiles::Add(bool resource, const std::string& fileName, const TFileJudgement& judgement) {
  std::string lowered;
  const std::string_view key = KeyOf(fileName, lowered);
  const uint32_t hash = HashOf(resource, key);
  const bool plain = judgement.Passed && judgement.Message.empty() && judgement.Includes.empty() &&
                     judgement.LinkerRefs.empty();
  const std::string bytes = plain ? std::string() : JudgementBytes(judgement);
  std::lock_guard<std::mutex> lock(FMutex);
  // At most three quarters full, so that a search meets a free slot soon.
  if ((FUsed + 1) * 4 > FSlots.size() * 3) Grow();
  TSlot& slot = FSlots[SlotOf(resource, key, hash)];
  if (slot.Judgement == kFreeSlot) {
    uint32_t keyAt = 0;
    if (!StoreKey(key, keyAt)) return;
    slot = TSlot{keyAt, hash, static_cast<uint32_t>(key.size()) | (resource ? kResourceKey : 0), kPlainPass};
    ++FUsed;
  }
  if (plain) {
    slot.Judgement = kPlainPass;
    return;
  }
  slot.Judgement = static_cast<uint32_t>(FJudgementAt.size());
  FJudgementAt.push_back(StoreJudgement(bytes));
}

std::optional<TFileJudgement> TJudgedFiles::Find(bool resource, const std::string& fileName) const {
  if (FUsed == 0) return std::nullopt;
  std::string lowered;
  const std::string_view key = KeyOf(fileName, lowered);
  const TSlot& slot = FSlots[SlotOf(resource, key, HashOf(resource, key))];
  if (slot.Judgement == kFreeSlot) return std::nullopt;
  if (slot.Judgement != kPlainPass) return JudgementOf(FJudgementAt[slot.Judgement]);
  TFileJudgement passed;
  passed.Passed = true;
  return passed;
}

TSourceBytesJudge::TSourceBytesJudge(bool resource, const std::string& projectFolder, const std::string& fileName,
                                     size_t pieceBytes)
    : FResource(resource), FProjectFolder(projectFolder), FFileName(fileName) {
  if (!resource) FPascal.emplace(FProjectFolder, FFileName, pieceBytes);
}

void TSourceBytesJudge::Take(const char* data, size_t size) {
  if (FPascal) return FPascal->Take(data, size);
  if (FTooLarge) return;
  // Over the limit the scan's own read gives the refusal.
  FTooLarge = FText.size() + size > kMaxScannedFileBytes;
  if (FTooLarge) std::string().swap(FText);
  else FText.append(data, size);
}

void TSourceBytesJudge::Finish(TJudgedFiles& judged) {
  TFileJudgement judgement;
  if (FPascal) {
    if (!FPascal->Judgement(judgement)) return;
  } else {
    if (FTooLarge) return;
    std::string_view text = MakeScanText(FText.data(), FText.size());
    judgement.Passed = ScanResourceLines(FProjectFolder, FFileName, text, &judgement.Includes, judgement.Message);
  }
  judged.Add(FResource, FFileName, judgement);
}

bool TIncludeTracker::MarkScanned(bool resource, const std::string& fileName) {
  // A file of a shared project index is marked by its number: a bit rather than a copy of its
  // path for each of a large project's files. Most files come named as the listing names them,
  // which spares making their full paths.
  long found = -1;
  if (FSharedFiles != nullptr) {
    found = FSharedFiles->FileNumber(fileName);
    if (found < 0) found = FSharedFiles->FileNumber(FullPath(fileName));
  }
  if (found >= 0) {
    size_t number = static_cast<size_t>(found);
    if (FPassed != nullptr && FPassed->Has(resource, number)) return false;
    std::vector<bool>& marks = FScannedNumbers[resource ? 1 : 0];
    if (marks.empty()) marks.resize(FSharedFiles->Files().size());
    if (marks[number]) return false;
    marks[number] = true;
    if (FPassed != nullptr) FUnpublished[resource ? 1 : 0].push_back(number);
    return true;
  }
  const std::string fullPath = FullPath(fileName);
  std::string key = (resource ? "r:" : "p:") + (PathNamesIgnoreCase() ? AsciiLower(fullPath) : fullPath);
  return FScanned.insert(key).second;
}

const TProjectFileIndex& TIncludeTracker::Files(const std::string& projectFolder) {
  if (FSharedFiles != nullptr) return *FSharedFiles;
  if (!FHaveFiles) {
    TStringList files;
    ListFiles(projectFolder, files);
    FFiles.Build(projectFolder, std::move(files));
    FHaveFiles = true;
  }
  return FFiles;
}

void TIncludeTracker::ShareFiles(const TProjectFileIndex& files, TPassedFiles* passed) {
  FSharedFiles = &files;
  FPassed = passed;
}

void TIncludeTracker::PublishPassed() {
  if (FPassed == nullptr) return;
  for (bool resource : {false, true}) {
    for (size_t number : FUnpublished[resource ? 1 : 0]) FPassed->Add(resource, number);
    FUnpublished[resource ? 1 : 0].clear();
  }
}

void TIncludeTracker::AddLinkerReferences(const TStringList& references) {
  FLinkerReferences.insert(references.begin(), references.end());
}

void TIncludeTracker::AddLinkerReferences(const TIncludeTracker& other) {
  FLinkerReferences.insert(other.FLinkerReferences.begin(), other.FLinkerReferences.end());
}

TStringList TIncludeTracker::LinkerNames() const {
  TStringList names;
  for (const std::string& reference : FLinkerReferences)
    for (std::string& name : LinkerFileNames(reference.substr(2), reference[0] == 'l')) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string TIncludeTracker::FollowKey(bool resource, const std::string& folder, const std::string& name) {
  // The folder by a number of its own: a project includes thousands of names from far fewer
  // folders, and short keys need no memory of their own.
  const uint32_t folderNumber = FFolderNumbers.emplace(folder, static_cast<uint32_t>(FFolderNumbers.size())).first->second;
  std::string key(1 + sizeof folderNumber, resource ? 'r' : 'p');
  std::memcpy(&key[1], &folderNumber, sizeof folderNumber);
  return key + name;
}

bool TIncludeTracker::WasFollowed(const std::string& key) const { return FFollowed.count(key) != 0; }

void TIncludeTracker::MarkFollowed(std::string key) { FFollowed.insert(std::move(key)); }

bool TIncludeTracker::MarkSearched(const std::string& includeName) { return FSearched.insert(includeName).second; }

namespace {

// The judgement of one file alone: the extraction's when it made one; otherwise the walk's of
// the file on disk.
TFileJudgement JudgeOneFile(const std::string& projectFolder, const std::string& fileName, bool resource,
                            const TIncludeTracker& tracker) {
  if (tracker.Judged() != nullptr)
    if (std::optional<TFileJudgement> judged = tracker.Judged()->Find(resource, fileName)) return std::move(*judged);
  TFileJudgement own;
  if (resource) {
    TFileScanBuffer fileBuffer;
    own.Passed = ScanResourceLines(projectFolder, fileName, ReadScanInto(fileName, fileBuffer.Get()), &own.Includes,
                                   own.Message);
  } else {
    own.Passed = ScanPascalPieces(projectFolder, fileName, TPascalBytesJudge::kPieceBytes, own.Includes,
                                  own.LinkerRefs, own.Message);
  }
  return own;
}

// Queues every file the compiler's lookup of one included name could open. A name not found
// beside the including file is searched for from the working folder and the include folders
// too, the project folder among them, so it must stay inside from there as well.
bool QueueIncluded(const std::string& projectFolder, const std::string& file, const TIncludeRef& ref, bool resource,
                   TIncludeTracker& tracker, TStringList& work, std::string& message) {
  const std::string folder = ExtractFileDir(file);
  std::string followKey = tracker.FollowKey(resource, folder, ref.Name);
  if (tracker.WasFollowed(followKey)) return true;
  if (!IsInsideProject(projectFolder, folder, ref.Name)) return true;
  const TProjectFileIndex& index = tracker.Files(projectFolder);
  const TStringList forms = IncludeNameForms(ref.Name, index);
  TStringList found = FindBeside(file, forms, index);
  if (found.empty()) {
    // The name stays inside from the including file's folder, so what is wrong is only that the
    // zip does not hold the file; the compiler would still look for it from its other folders.
    if (!IsInsideProject(projectFolder, projectFolder, ref.Name)) {
      message = Format("%s refers to \"%s\", which is not in the project.", ref.Label->c_str(), ref.Name.c_str());
      return false;
    }
    // The search of the project's folders finds the same files whoever includes the name.
    if (tracker.MarkSearched(ref.Name)) index.FindInFolders(forms, found);
  }
  for (const std::string& included : found)
    if (tracker.MarkScanned(resource, included))
      work.push_back(included);
  tracker.MarkFollowed(std::move(followKey));
  return true;
}

// Scans the file and, with the same scan, every file inside the project that it includes,
// whatever that file's extension, each file once. A work list rather than recursion, so that
// a long chain of includes cannot exhaust the stack.
bool ScanWithIncludes(const std::string& projectFolder, const std::string& fileName, bool resource,
                      TIncludeTracker& tracker, std::string& message) {
  message.clear();
  if (!tracker.MarkScanned(resource, fileName)) return true;
  TStringList work{fileName};
  while (!work.empty()) {
    std::string file = std::move(work.back());
    work.pop_back();
    const TFileJudgement judgement = JudgeOneFile(projectFolder, file, resource, tracker);
    if (!judgement.Passed) {
      message = judgement.Message;
      return false;
    }
    tracker.AddLinkerReferences(judgement.LinkerRefs);
    for (auto it = judgement.Includes.rbegin(); it != judgement.Includes.rend(); ++it)
      if (!QueueIncluded(projectFolder, file, *it, resource, tracker, work, message)) return false;
  }
  tracker.PublishPassed();
  return true;
}

}  // namespace

bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, TIncludeTracker& tracker,
                      std::string& message) {
  return ScanWithIncludes(projectFolder, fileName, false, tracker, message);
}

bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, TIncludeTracker& tracker,
                        std::string& message) {
  return ScanWithIncludes(projectFolder, fileName, true, tracker, message);
}

bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, std::string& message) {
  TIncludeTracker tracker;
  return ScanResourceScript(projectFolder, fileName, tracker, message);
}

}  // namespace relay
