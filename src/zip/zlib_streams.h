// The owner of zlib's raw inflate stream (zips hold Deflate data without zlib's own
// wrapper), and zlib's CRC-32.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace relay::zip {

class TInflater {
public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  void Reset();
  z_stream& Stream() { return FStream; }

private:
  z_stream FStream{};
};

// zlib's CRC-32 over any length (its own length type is only 32 bits on Windows).
uint32_t UpdateCrc32(uint32_t crc, std::string_view bytes);
// The CRC-32 of two byte runs one after the other, from the CRC of each and the second's
// length, which must fit zlib's offset type (2 GiB on Windows): pieces are far smaller.
uint32_t CombineCrc32(uint32_t first, uint32_t second, uint64_t secondSize);

}  // namespace relay::zip
