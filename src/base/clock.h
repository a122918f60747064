// The steady millisecond clock that every time limit and duration is measured with, and the
// wall clock for what must outlast the process.
#pragma once

#include <cstdint>

namespace relay {

// A millisecond clock; only differences are meaningful.
int64_t NowMs();
// Milliseconds since 1970 by the wall clock: for ages that must outlast a restart.
int64_t UnixNowMs();

}  // namespace relay
