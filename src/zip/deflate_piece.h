// Raw Deflate of one whole piece of a file through libdeflate, on any thread.
#pragma once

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

}  // namespace relay::zip
