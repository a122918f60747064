// Parallel Deflate for ZipCreate: helpers fill numbered slots, the writer drains them in order.
#include "zip/zip_parallel.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/files.h"

namespace relay::zip {

namespace {

// Larger files would cost too much memory ahead of the writer; they are streamed instead.
constexpr int64_t kLargestInMemory = 4 * 1024 * 1024;
// How far helpers may run ahead of the writer, in entries.
constexpr size_t kWindow = 32;

struct TSlot {
  bool Ready = false;
  bool Streamed = false;
  std::optional<TDeflatedFile> Content;
  std::exception_ptr Failure;
};

class TParallelDeflate {
public:
  TParallelDeflate(const TStringList& files, int level) : FFiles(files), FLevel(level), FSlots(files.size()) {}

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

  // Waits for slot i; the writer then takes its content and frees its memory.
  TSlot Take(size_t i) {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return FSlots[i].Ready; });
    TSlot slot = std::move(FSlots[i]);
    FSlots[i] = TSlot();
    FWritten = i + 1;
    lock.unlock();
    FChanged.notify_all();
    return slot;
  }

private:
  void Work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FStopping || FNext >= FSlots.size() || FNext < FWritten + kWindow; });
        if (FStopping || FNext >= FSlots.size()) return;
        i = FNext++;
      }
      TSlot slot;
      slot.Ready = true;
      int64_t size = FileSizeOf(FFiles[i]);
      if (size > kLargestInMemory) {
        slot.Streamed = true;
      } else {
        try {
          slot.Content = DeflateFile(FFiles[i], FLevel);
        } catch (...) {
          slot.Failure = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FSlots[i] = std::move(slot);
      }
      FChanged.notify_all();
    }
  }

  const TStringList& FFiles;
  int FLevel;
  std::vector<TSlot> FSlots;
  std::vector<std::thread> FHelpers;
  std::mutex FMutex;
  std::condition_variable FChanged;
  size_t FNext = 0;
  size_t FWritten = 0;
  bool FStopping = false;
};

}  // namespace

void AddFilesInParallel(TZipWriter& writer, const TStringList& files, const TStringList& entryNames,
                        const TZipCreateOptions& options) {
  TParallelDeflate deflate(files, options.Level);
  deflate.Start(options.Threads);
  try {
    for (size_t i = 0; i < files.size(); ++i) {
      TSlot slot = deflate.Take(i);
      if (slot.Failure) std::rethrow_exception(slot.Failure);
      if (slot.Streamed)
        writer.AddFile(files[i], entryNames[i]);
      else
        writer.AddDeflated(entryNames[i], *slot.Content);
    }
  } catch (...) {
    deflate.Stop();
    throw;
  }
  deflate.Stop();
}

}  // namespace relay::zip
