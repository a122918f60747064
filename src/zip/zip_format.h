// The zip container's records: signatures, field layouts and little-endian byte helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay::zip {

inline constexpr uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kZip64EndSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// Fixed sizes of the records before their variable parts.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndSize = 22;
inline constexpr size_t kZip64EndSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;
// The end record may be followed by a comment of up to 65535 bytes.
inline constexpr size_t kMaxEndSearch = kEndSize + 0xFFFF;

inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr uint16_t kFlagUtf8 = 0x0800;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

inline constexpr uint16_t kExtraZip64 = 0x0001;
inline constexpr uint16_t kExtraUnicodePath = 0x7075;

// The high byte of "version made by" names the system whose attributes the entry carries.
inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint32_t kDosDirectoryAttr = 0x10;
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixDirectory = 0040000;
inline constexpr uint32_t kUnixRegular = 0100000;

// Values that say "the real one is in the ZIP64 extra field or end record".
inline constexpr uint16_t kMax16 = 0xFFFF;
inline constexpr uint32_t kMax32 = 0xFFFFFFFF;

inline constexpr uint16_t kVersionDeflate = 20;
inline constexpr uint16_t kVersionZip64 = 45;

// Reads little-endian fields from a byte range; every read fails (false) rather than run
// past the end, so damaged records are caught where they are parsed.
class TByteReader {
public:
  explicit TByteReader(std::string_view bytes) : FBytes(bytes) {}
  size_t Position() const { return FPos; }
  size_t Remaining() const { return FBytes.size() - FPos; }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    FPos += n;
    return true;
  }
  bool U16(uint16_t& v) { return ReadLittleEndian(v); }
  bool U32(uint32_t& v) { return ReadLittleEndian(v); }
  bool U64(uint64_t& v) { return ReadLittleEndian(v); }
  bool Bytes(size_t n, std::string_view& v) {
    if (n > Remaining()) return false;
    v = FBytes.substr(FPos, n);
    FPos += n;
    return true;
  }

private:
  template <typename T>
  bool ReadLittleEndian(T& v) {
    if (sizeof(T) > Remaining()) return false;
    v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      v |= static_cast<T>(static_cast<unsigned char>(FBytes[FPos + i])) << (8 * i);
    FPos += sizeof(T);
    return true;
  }
  std::string_view FBytes;
  size_t FPos = 0;
};

inline void PutLittleEndian(std::string& out, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put16(std::string& out, uint16_t v) { PutLittleEndian(out, v, 2); }
inline void Put32(std::string& out, uint32_t v) { PutLittleEndian(out, v, 4); }
inline void Put64(std::string& out, uint64_t v) { PutLittleEndian(out, v, 8); }

inline uint32_t Get32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// One extra-field block (id, size, data) after another; false at the end or when damaged.
class TExtraFields {
public:
  explicit TExtraFields(std::string_view extra) : FReader(extra) {}
  bool Next(uint16_t& id, std::string_view& data) {
    uint16_t size;
    return FReader.U16(id) && FReader.U16(size) && FReader.Bytes(size, data);
  }

private:
  TByteReader FReader;
};

}  // namespace relay::zip
