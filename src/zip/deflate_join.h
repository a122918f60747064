// Joining Deflate streams that were compressed apart into one stream.
#pragma once

#include <string>

namespace relay::zip {

// Turns a complete raw Deflate stream into one that the next stream's bytes may follow: the
// mark on its final block is cleared and an empty stored block brings it to a byte boundary.
// The stream is decoded once to find both places (the format records neither). Raises
// ERelayError when piece is not a complete Deflate stream.
void LeaveDeflateOpen(std::string& piece);

}  // namespace relay::zip
