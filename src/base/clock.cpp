// The steady millisecond clock.
#include "base/clock.h"

#include <chrono>

namespace relay {

// A steady clock rather than the local wall time: only differences are used, and a
// daylight-saving change or a clock adjustment must not give a wrong or negative duration.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t UnixNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace relay
