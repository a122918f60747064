// libdeflate compresses whole buffers only; pieces of large files are joined afterwards.
#include "zip/deflate_piece.h"

#include <libdeflate.h>

#include <new>

#include "base/errors.h"
#include "zip/deflate_join.h"

namespace relay::zip {

TPieceDeflater::TPieceDeflater(int level, size_t largestPiece) : FCompressor(libdeflate_alloc_compressor(level)) {
  if (FCompressor == nullptr) throw std::bad_alloc();
  FScratch.resize(libdeflate_deflate_compress_bound(FCompressor.get(), largestPiece));
}

void TPieceDeflater::TCompressorFree::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

void TPieceDeflater::Compress(std::string_view data, bool last, std::string& out) {
  size_t bound = libdeflate_deflate_compress_bound(FCompressor.get(), data.size());
  if (FScratch.size() < bound) FScratch.resize(bound);
  size_t size = libdeflate_deflate_compress(FCompressor.get(), data.data(), data.size(), FScratch.data(), FScratch.size());
  if (size == 0) throw ERelayError("Deflate failed.");
  // Copied out at its real size (and the few bytes that leaving it open adds): pieces wait
  // in memory for the writer, and a buffer sized for the worst case, or doubled by growing,
  // would hold far more than they need.
  out.clear();
  out.shrink_to_fit();
  out.reserve(size + 5);
  out.append(FScratch.data(), size);
  if (!last) LeaveDeflateOpen(out);
}

}  // namespace relay::zip
