// The steady millisecond clock that every time limit and duration is measured with.
#pragma once

#include <cstdint>

namespace relay {

// A millisecond clock; only differences are meaningful.
int64_t NowMs();

}  // namespace relay
