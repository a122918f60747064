// The modes result entries carry, the same on every platform that packs them.
#include "zip/zip_source.h"

namespace relay::zip {

uint32_t EntryUnixMode(bool executable) { return executable ? 0755 : 0644; }

}  // namespace relay::zip
