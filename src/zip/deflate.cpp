// libdeflate compresses whole buffers only; pieces of large files are joined afterwards, by
// decoding each stream once to find where its final block is marked and where it ends.
#include "zip/deflate.h"

#include <libdeflate.h>

#include <cstdint>
#include <new>

#include "base/errors.h"
#include "zip/zlib_streams.h"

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

namespace {

struct TStreamShape {
  uint64_t FinalHeaderBit = 0;  // where the final block's header starts
  uint64_t EndBit = 0;          // just after the final block's end code
};

// With Z_BLOCK zlib stops at every block boundary and reports, in data_type, the bits it has
// taken but not used (low six bits), that the last block was seen (64) and that it stands at
// a boundary (128). The input is only decoded, never kept: the output goes to a scratch area.
TStreamShape MeasureStream(std::string& piece) {
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  stream.next_in = reinterpret_cast<Bytef*>(piece.data());
  stream.avail_in = static_cast<uInt>(piece.size());
  unsigned char scratch[32 * 1024];
  TStreamShape shape;
  for (;;) {
    stream.next_out = scratch;
    stream.avail_out = sizeof scratch;
    int result = inflate(&stream, Z_BLOCK);
    if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && stream.avail_out == 0))
      throw ERelayError("Deflate failed.");
    bool atBoundary = (stream.data_type & 128) != 0;
    uint64_t bit = static_cast<uint64_t>(stream.total_in) * 8 - static_cast<uint64_t>(stream.data_type & 63);
    if (atBoundary && (stream.data_type & 64) != 0) {
      shape.EndBit = bit;
      return shape;
    }
    if (atBoundary) shape.FinalHeaderBit = bit;
    if (result == Z_STREAM_END || (stream.avail_in == 0 && stream.avail_out != 0))
      throw ERelayError("Deflate failed.");
  }
}

}  // namespace

void LeaveDeflateOpen(std::string& piece) {
  if (piece.size() > UINT32_MAX) throw ERelayError("Deflate failed.");
  TStreamShape shape = MeasureStream(piece);
  uint64_t totalBits = static_cast<uint64_t>(piece.size()) * 8;
  if (shape.EndBit > totalBits || totalBits - shape.EndBit >= 8) throw ERelayError("Deflate failed.");
  unsigned spare = static_cast<unsigned>(totalBits - shape.EndBit);
  piece[shape.FinalHeaderBit / 8] &= static_cast<char>(~(1u << (shape.FinalHeaderBit % 8)));
  if (spare > 0) piece.back() &= static_cast<char>((1u << (8 - spare)) - 1);
  // An empty stored block: three zero header bits (not final, stored), zero bits up to the
  // byte boundary, then the length 0 and its complement. The header fits in the spare bits
  // of the last byte when there are three of them; otherwise it takes one more byte.
  if (spare < 3) piece += '\0';
  piece.append("\x00\x00\xff\xff", 4);
}

uint32_t FastCrc32(uint32_t crc, std::string_view data) { return libdeflate_crc32(crc, data.data(), data.size()); }

}  // namespace relay::zip
