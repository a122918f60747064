// A test-only seam in front of every file open, so that a test can make a chosen open fail
// the way the system would (a full disk, a refused folder) and watch what the caller does.
#pragma once

#include <functional>
#include <string_view>

namespace relay {

// Returns the errno value that opening path with mode should fail with, or 0 to let it go ahead.
using TOpenFault = std::function<int(std::string_view path, const char* mode)>;

// Installs fault for every later OpenFile until an empty one clears it. For tests only: it
// must not change while other threads open files.
void SetOpenFault(TOpenFault fault);

// True when the installed fault fails this open; errno then holds its code. OpenFile calls it.
bool OpenFaultHits(std::string_view path, const char* mode);

}  // namespace relay
