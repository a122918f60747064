// Entry-name decoding: UTF-8 flag, code page 437, and the Info-ZIP Unicode Path extra field.
#include "zip/zip_names.h"

#include "base/utf8.h"
#include "zip/zip_format.h"
#include "zip/zlib_streams.h"

namespace relay::zip {

namespace {

// Characters of bytes 0x80 to 0xFF; the lower half is ASCII, control codes included, so the
// name check sees them as they are.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The UTF-8 name of the first Unicode Path field that still matches the header's name.
bool FindUnicodePath(std::string_view rawName, std::string_view extra, std::string_view& unicodeName) {
  TExtraFields fields(extra);
  uint16_t id;
  std::string_view data;
  while (fields.Next(id, data)) {
    if (id != kExtraUnicodePath) continue;
    TByteReader reader(data);
    std::string_view version;
    uint32_t nameCrc;
    if (!reader.Bytes(1, version) || version[0] != 1 || !reader.U32(nameCrc)) continue;
    if (reader.Remaining() == 0 || nameCrc != UpdateCrc32(0, rawName)) continue;
    reader.Bytes(reader.Remaining(), unicodeName);
    return true;
  }
  return false;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    wide += b < 0x80 ? static_cast<char16_t>(b) : kCp437High[b - 0x80];
  }
  return Utf16ToUtf8(wide);
}

bool DecodeEntryName(std::string_view rawName, uint16_t flags, std::string_view extra, std::string& name) {
  std::string_view unicodeName;
  if (FindUnicodePath(rawName, extra, unicodeName)) {
    if (!IsValidUtf8(unicodeName)) return false;
    name.assign(unicodeName);
    return true;
  }
  if ((flags & kFlagUtf8) != 0) {
    if (!IsValidUtf8(rawName)) return false;
    name.assign(rawName);
    return true;
  }
  name = Cp437ToUtf8(rawName);
  return true;
}

}  // namespace relay::zip
