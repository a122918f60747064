// Deflate through libdeflate: one whole piece of a file at a time, on any thread; the pieces
// joined into one stream; and the zip format's CRC-32, computed the fast way, as it runs over
// every byte written and read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace relay::zip {

// One compressor per thread: it is not safe to share. Raises std::bad_alloc when the
// compressor cannot be made.
class TPieceDeflater {
public:
  // largestPiece sizes the output buffer once; a larger piece still fits (it grows).
  TPieceDeflater(int level, size_t largestPiece);
  TPieceDeflater(const TPieceDeflater&) = delete;
  TPieceDeflater& operator=(const TPieceDeflater&) = delete;

  // Replaces out with data compressed as a complete Deflate stream. When last is false the
  // stream is left open (see LeaveDeflateOpen), so that the next piece's stream can follow
  // it and a reader sees one stream. Pieces are independent: none refers back to another.
  void Compress(std::string_view data, bool last, std::string& out);

private:
  struct TCompressorFree {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, TCompressorFree> FCompressor;
  std::string FScratch;  // room for the worst case, reused from piece to piece
};

// Turns a complete raw Deflate stream into one that the next stream's bytes may follow: the
// mark on its final block is cleared and an empty stored block brings it to a byte boundary.
// The stream is decoded once to find both places (the format records neither). Raises
// ERelayError when piece is not a complete Deflate stream.
void LeaveDeflateOpen(std::string& piece);

// CRC-32 over any length, with the processor's carry-less multiply where it has one; crc is 0
// to start and the last result to go on.
uint32_t FastCrc32(uint32_t crc, std::string_view data);

}  // namespace relay::zip
