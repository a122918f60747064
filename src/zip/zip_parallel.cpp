// Parallel Deflate for ZipCreate: helpers fill numbered piece slots, the writer drains them in order.
#include "zip/zip_parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "os/files.h"
#include "os/process.h"
#include "zip/deflate.h"

namespace relay::zip {

namespace {

// Large enough that the pieces' own Deflate headers and lost history cost next to nothing
// (well under 0.1%), small enough that one large file is shared by every helper and that
// each helper's buffers stay small.
constexpr uint64_t kPieceSize = 512 * 1024;
// How far helpers may run ahead of the writer: in pieces, and in bytes of input.
constexpr size_t kWindow = 64;
constexpr uint64_t kBytesAhead = 4 * kPieceSize;

struct TPiece {
  size_t File = 0;
  uint64_t Offset = 0;
  size_t Length = 0;
  bool Last = true;
};

struct TPlan {
  std::vector<TFileFacts> Facts;
  std::vector<TPiece> Pieces;
};

// Files read by their paths.
class TPathFiles : public IZipFiles {
public:
  TFileFacts FactsOf(const std::string& file) const override { return FileFactsOf(file); }
  FilePtr Open(const std::string& file) const override { return OpenFile(file, "rb"); }
};

// Sizes are taken once, before any reading: a file that cannot be found still gets a piece,
// whose reading raises the open error in list order.
TPlan PlanPieces(const TStringList& files, const IZipFiles& source) {
  TPlan plan;
  plan.Facts.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    plan.Facts.push_back(source.FactsOf(files[i]));
    uint64_t size = static_cast<uint64_t>(std::max<int64_t>(plan.Facts.back().Size, 0));
    uint64_t offset = 0;
    do {
      TPiece piece;
      piece.File = i;
      piece.Offset = offset;
      piece.Length = static_cast<size_t>(std::min(kPieceSize, size - offset));
      offset += piece.Length;
      piece.Last = offset >= size;
      plan.Pieces.push_back(piece);
    } while (offset < size);
  }
  return plan;
}

void ReadPiece(const IZipFiles& files, const std::string& file, const TPiece& piece, std::string& data) {
  FilePtr source = files.Open(file);
  if (!source) throw ERelayError(Format("Cannot open file \"%s\". %s", file.c_str(), LastFileErrorText().c_str()));
  data.resize(piece.Length);
  if (piece.Offset != 0 && !SeekFile(source.get(), static_cast<int64_t>(piece.Offset)))
    throw ERelayError(Format("Cannot read file \"%s\". %s", file.c_str(), LastFileErrorText().c_str()));
  size_t got = std::fread(data.data(), 1, data.size(), source.get());
  // Nothing to read proves nothing: a folder opens as a stream too, and only a read fails.
  if (piece.Length == 0) std::fgetc(source.get());
  if (std::ferror(source.get()))
    throw ERelayError(Format("Cannot read file \"%s\". %s", file.c_str(), LastFileErrorText().c_str()));
  if (got < data.size()) throw ERelayError(Format("File \"%s\" changed while it was added to the zip.", file.c_str()));
}

struct TSlot {
  bool Ready = false;
  TDeflatedPiece Content;
  std::exception_ptr Failure;
};

class TParallelDeflate {
public:
  TParallelDeflate(const TStringList& files, const IZipFiles& source, const TPlan& plan, int level)
      : FFiles(files), FSource(source), FPieces(plan.Pieces), FLevel(level), FSlots(plan.Pieces.size()) {}
  ~TParallelDeflate() { Stop(); }

  void Start(int helpers) {
    for (int i = 0; i < helpers; ++i) FHelpers.emplace_back([this] { Work(); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStopping = true;
    }
    FChanged.notify_all();
    for (std::thread& helper : FHelpers)
      if (helper.joinable()) helper.join();
  }

  // Waits for slot i; the writer then takes its content, and its memory leaves with it.
  TSlot Take(size_t i) {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return FSlots[i].Ready; });
    TSlot slot = std::move(FSlots[i]);
    FSlots[i] = TSlot();
    FWritten = i + 1;
    FAhead -= FPieces[i].Length;
    lock.unlock();
    FChanged.notify_all();
    return slot;
  }

private:
  bool MayClaim() const {
    if (FNext >= FPieces.size()) return true;  // nothing left: the helper may leave
    return FNext < FWritten + kWindow && (FAhead == 0 || FAhead + FPieces[FNext].Length <= kBytesAhead);
  }

  void Work() {
    // Helpers that fail to get their compressor record it in the slots they claim.
    std::exception_ptr setupFailure;
    std::unique_ptr<TPieceDeflater> deflater;
    try {
      deflater = std::make_unique<TPieceDeflater>(FLevel, kPieceSize);
    } catch (...) {
      setupFailure = std::current_exception();
    }
    std::string input;
    input.reserve(kPieceSize);  // at its final size at once: growing would double it
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FStopping || MayClaim(); });
        if (FStopping || FNext >= FPieces.size()) return;
        i = FNext++;
        FAhead += FPieces[i].Length;
      }
      TSlot slot;
      slot.Ready = true;
      try {
        if (setupFailure) std::rethrow_exception(setupFailure);
        ReadPiece(FSource, FFiles[FPieces[i].File], FPieces[i], input);
        deflater->Compress(input, FPieces[i].Last, slot.Content.Data);
        slot.Content.Crc32 = FastCrc32(0, input);
        slot.Content.Size = input.size();
      } catch (...) {
        slot.Failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FSlots[i] = std::move(slot);
      }
      FChanged.notify_all();
    }
  }

  const TStringList& FFiles;
  const IZipFiles& FSource;
  const std::vector<TPiece>& FPieces;
  int FLevel;
  std::vector<TSlot> FSlots;
  std::vector<std::thread> FHelpers;
  std::mutex FMutex;
  std::condition_variable FChanged;
  size_t FNext = 0;
  size_t FWritten = 0;
  uint64_t FAhead = 0;  // input bytes of pieces claimed and not yet written
  bool FStopping = false;
};

int HelperCount(const TZipCreateOptions& options, size_t pieces) {
  int wanted = options.Threads > 0 ? options.Threads : static_cast<int>(UsableProcessorCount());
  return static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(wanted, 1)), 1, std::max<size_t>(pieces, 1)));
}

}  // namespace

void AddFilesInParallel(TZipWriter& writer, const TStringList& files, const TStringList& entryNames,
                        const TZipCreateOptions& options) {
  static const TPathFiles byPath;
  const IZipFiles& source = options.Files != nullptr ? *options.Files : byPath;
  TPlan plan = PlanPieces(files, source);
  TParallelDeflate deflate(files, source, plan, options.Level);
  deflate.Start(HelperCount(options, plan.Pieces.size()));
  for (size_t i = 0; i < plan.Pieces.size(); ++i) {
    if (options.DeadlineMs > 0 && NowMs() > options.DeadlineMs)
      throw ERelayError("Packing the result took longer than the job's time allows.");
    const TPiece& piece = plan.Pieces[i];
    TSlot slot = deflate.Take(i);
    if (slot.Failure) std::rethrow_exception(slot.Failure);
    if (piece.Offset == 0)
      writer.BeginEntry(entryNames[piece.File], static_cast<uint64_t>(std::max<int64_t>(plan.Facts[piece.File].Size, 0)),
                        plan.Facts[piece.File].Executable);
    writer.AddPiece(slot.Content, piece.Last);
  }
}

}  // namespace relay::zip
