// What the zip writer learns of a file before it reads it: its size and its mode.
#pragma once

#include <cstdint>
#include <string>

namespace relay::zip {

struct TSourceFacts {
  int64_t Size = -1;        // -1 when the file cannot be found; reading it then says why
  bool Executable = false;  // POSIX: the owner may run it; Windows keeps no such mark
};

TSourceFacts SourceFactsOf(const std::string& file);

// The Unix mode an entry carries in its external attributes: an ordinary file that others
// may read, and that everyone may run when it could be run where it was packed.
uint32_t EntryUnixMode(bool executable);

}  // namespace relay::zip
