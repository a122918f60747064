// The zip format's CRC-32 through libdeflate, several times faster than zlib's.
#include "zip/fast_crc32.h"

#include <libdeflate.h>

namespace relay::zip {

uint32_t FastCrc32(uint32_t crc, std::string_view data) { return libdeflate_crc32(crc, data.data(), data.size()); }

}  // namespace relay::zip
