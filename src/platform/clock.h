// The UTC wall clock read now, as whole units since the Unix epoch: the program's stored time
// forms.
#pragma once

#include <chrono>
#include <cstdint>

namespace tav::platform {

inline int64_t now_epoch_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

inline int64_t now_epoch_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tav::platform
