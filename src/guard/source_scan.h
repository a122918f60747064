// Compiler directives and resource statements that would reach outside the project.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "guard/include_lookup.h"
#include "guard/source_lexer.h"

namespace relay {

// The scan text of a file: one character per non-zero byte, bytes from 128 up as "?".
// Raises ERelayError when the file cannot be opened or read.
std::string ReadScanText(const std::string& fileName);

// Takes the next blank-separated or quoted token off the front of text.
std::string NextToken(std::string& text);

// Judges one directive of fileName; body is the directive's text after the "$". With
// asksForFiles, the project's other files may not all be written yet: a verdict that would ask
// whether one is there sets *asksForFiles and passes, for a judgement once they all are.
bool CheckDirective(const std::string& projectFolder, const std::string& fileName, std::string_view body,
                    std::string& message, bool* asksForFiles = nullptr);

// The files of a project index whose scan, with everything they include, has passed, as the
// trackers of one project scan on several threads tell each other: such a file passes
// whoever includes it, so no thread need scan it again.
class TPassedFiles {
public:
  explicit TPassedFiles(size_t fileCount) : FPassed{std::vector<std::atomic<bool>>(fileCount),
                                                    std::vector<std::atomic<bool>>(fileCount)} {}
  bool Has(bool resource, size_t number) const { return FPassed[resource ? 1 : 0][number].load(); }
  void Add(bool resource, size_t number) { FPassed[resource ? 1 : 0][number].store(true); }

private:
  std::vector<std::atomic<bool>> FPassed[2];  // Pascal, resource: by number in the index
};

// What the judges of an extraction found of each file alone, for the project scan that follows:
// a file found here is not read again. Add is called from several threads; Find only once
// every Add is done. A large project has thousands of sources, most of which pass with
// nothing to follow: their names lie in a few large blocks and they share one judgement, so
// that the record stays small and is cheap to search and to free.
class TJudgedFiles {
public:
  explicit TJudgedFiles(const std::string& projectFolder);
  void Add(bool resource, const std::string& fileName, const TFileJudgement& judgement);
  // Nothing when the file was not judged so (or not as this kind of scan).
  std::optional<TFileJudgement> Find(bool resource, const std::string& fileName) const;

private:
  static constexpr uint32_t kFreeSlot = UINT32_MAX;
  static constexpr uint32_t kPlainPass = UINT32_MAX - 1;  // passed, nothing to follow
  // A key never crosses a block: the blocks are as long as the longest name a zip can hold.
  static constexpr size_t kKeyBlockBytes = 64 * 1024;
  struct TSlot {
    uint32_t KeyAt = 0;  // the path below the project: block * kKeyBlockBytes + offset
    uint32_t Hash = 0;
    uint32_t KeySize = 0;            // with kResourceKey for a resource script's
    uint32_t Judgement = kFreeSlot;  // in FJudgementAt, or one of the marks above
  };
  static constexpr uint32_t kResourceKey = 0x80000000u;
  // The key of fileName (its path below the project, lower case where names ignore case),
  // in lowered when it had to be made.
  std::string_view KeyOf(const std::string& fileName, std::string& lowered) const;
  static uint32_t HashOf(bool resource, std::string_view key);
  static bool IsFree(const TSlot& slot);
  // Where the key is, or the free slot where it would go.
  size_t SlotOf(bool resource, std::string_view key, uint32_t hash) const;
  void Grow();
  // False when the key does not fit a block; such a file is left to the scan's own reading.
  bool StoreKey(std::string_view key, uint32_t& keyAt);
  std::string_view KeyAt(const TSlot& slot) const;

  std::string FPrefix;  // the project folder with its trailing separator
  std::mutex FMutex;
  std::vector<TSlot> FSlots;  // open addressing; a power of two long
  size_t FUsed = 0;
  // The keys in blocks that never move, so that no block is ever copied to grow.
  std::vector<std::unique_ptr<char[]>> FKeyBlocks;
  size_t FKeyBlockUsed = kKeyBlockBytes;  // in the last block
  // The other judgements as bytes, in blocks of their own: kept together rather than spread
  // between what the extraction's threads allocate and free meanwhile.
  std::vector<std::unique_ptr<char[]>> FJudgementBlocks;
  char* FJudgementFree = nullptr;  // in the last block
  size_t FJudgementRoom = 0;
  std::vector<const char*> FJudgementAt;
  const char* StoreJudgement(std::string_view bytes);
};

// Judges one file of a project from its bytes as they arrive, as the scan of its kind judges
// it read from disk, following no includes; see TPascalBytesJudge. projectFolder must outlive
// the judge.
class TSourceBytesJudge {
public:
  TSourceBytesJudge(bool resource, const std::string& projectFolder, const std::string& fileName,
                    size_t pieceBytes = TPascalBytesJudge::kPieceBytes);
  void Take(const char* data, size_t size);
  // After the last Take: adds the judgement to judged when the bytes alone decide it.
  void Finish(TJudgedFiles& judged);

private:
  bool FResource;
  const std::string& FProjectFolder;
  const std::string FFileName;
  std::optional<TPascalBytesJudge> FPascal;  // after the names it refers to
  std::string FText;  // a resource script's, whole: scripts are small
  bool FTooLarge = false;
};

// What one project scan has learnt so far: the files already judged, so that each is scanned
// once however many files include it, the project's folders (where the compiler's include
// search looks), and the names of the files the linker may be given.
class TIncludeTracker {
public:
  // False when the file was already marked for this kind of scan.
  bool MarkScanned(bool resource, const std::string& fileName);
  // The project's files and folders; listed on first use unless shared before.
  const TProjectFileIndex& Files(const std::string& projectFolder);
  // Uses an index built once for a whole project, which must outlive this tracker (trackers
  // on several threads share one), and, when given, the record of the files passed that
  // those trackers share. Call it before anything is marked.
  void ShareFiles(const TProjectFileIndex& files, TPassedFiles* passed = nullptr);
  // Files judged before the scan, whose judgements it takes instead of reading them; the
  // record must outlive the tracker.
  void ShareJudged(const TJudgedFiles* judged) { FJudged = judged; }
  const TJudgedFiles* Judged() const { return FJudged; }
  // The files marked since the last call have passed, with all they include.
  void PublishPassed();
  // False when the project's folders were already searched for this included name.
  bool MarkSearched(const std::string& includeName);
  // Takes what a scanned file gives the linker (as its walk records it).
  void AddLinkerReferences(const TStringList& references);
  // Takes what another tracker of the same project gathered for the linker.
  void AddLinkerReferences(const TIncludeTracker& other);
  // Whether this include of name from a file in folder was already followed and passed by
  // this kind of scan: the lookup and its verdict depend on nothing else, so it need not be
  // made again. The include is named by its key, made once for both questions.
  std::string FollowKey(bool resource, const std::string& folder, const std::string& name);
  bool WasFollowed(const std::string& key) const;
  void MarkFollowed(std::string key);
  // The names (lower case, no folder) of the files that linker directives and external clauses
  // may make the linker read, each once.
  TStringList LinkerNames() const;

private:
  std::set<std::string> FScanned;
  std::vector<bool> FScannedNumbers[2];  // Pascal, resource: by number in the shared index
  std::vector<size_t> FUnpublished[2];   // numbers marked since PublishPassed
  TPassedFiles* FPassed = nullptr;
  const TJudgedFiles* FJudged = nullptr;
  // The same libraries are named in many sources: the file names they stand for are formed
  // once, from these.
  std::unordered_set<std::string> FLinkerReferences;
  std::set<std::string> FSearched;
  std::unordered_set<std::string> FFollowed;
  std::unordered_map<std::string, uint32_t> FFolderNumbers;  // of the folders in FFollowed's keys
  TProjectFileIndex FFiles;
  const TProjectFileIndex* FSharedFiles = nullptr;
  bool FHaveFiles = false;
};

// Gives back the memory of this thread's read buffer and closes the folder it read from last,
// which the scans keep between files; for the end of a project's scan, so that an idle
// connector holds no job-sized buffer and nothing of the job's folder open.
void ReleaseScanBuffer();

// True with an empty message when the file passes; false with the first refusal otherwise.
// Every file inside the project that the compiler's lookup of an included name ("{$I name}",
// "#include") could open is scanned too, by the same scan, whatever its extension. Raise only
// file errors.
bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, std::string& message);
bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, std::string& message);
// The same within one project scan: files already scanned through tracker are passed over.
bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, TIncludeTracker& tracker,
                      std::string& message);
bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, TIncludeTracker& tracker,
                        std::string& message);

// ScanPascalSource's walk of the one file, following no includes, with the file read in pieces
// of pieceBytes (a large source is read in pieces; where they end changes no verdict).
bool ScanPascalFileInPieces(const std::string& projectFolder, const std::string& fileName, size_t pieceBytes,
                            std::string& message);

// The walks over text already read (fileName names the file in messages and gives the base
// folder); they follow no includes.
bool ScanPascalText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                    std::string& message);
bool ScanResourceText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                      std::string& message);

}  // namespace relay
