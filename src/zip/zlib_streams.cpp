// zlib's inflate stream, owned: init in the constructor, end in the destructor, on every path;
// and zlib's CRC-32.
#include "zip/zlib_streams.h"

#include <new>

namespace relay::zip {

namespace {
// Negative window bits: raw Deflate, no zlib header or trailer.
constexpr int kRawWindowBits = -MAX_WBITS;
}  // namespace

TInflater::TInflater() {
  if (inflateInit2(&FStream, kRawWindowBits) != Z_OK) throw std::bad_alloc();
}

TInflater::~TInflater() { inflateEnd(&FStream); }

void TInflater::Reset() { inflateReset(&FStream); }

uint32_t CombineCrc32(uint32_t first, uint32_t second, uint64_t secondSize) {
  // The combination is linear: a zero on either side leaves the other as it is.
  if (secondSize == 0) return first;
  if (first == 0) return second;
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

uint32_t UpdateCrc32(uint32_t crc, std::string_view bytes) {
  return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace relay::zip
