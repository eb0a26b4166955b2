// A steady clock that a test moves by hand, for code measured by a
// Stopwatch. Its time points count from the steady clock's origin; it is
// read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/Stopwatch.h"

namespace vorlan::test {

class FakeClock {
public:
  void set(std::chrono::microseconds sinceOrigin) { micros_ = sinceOrigin.count(); }
  void setSeconds(std::int64_t seconds) { set(std::chrono::seconds(seconds)); }
  void advance(std::chrono::microseconds by) { micros_ += by.count(); }

  std::chrono::microseconds sinceOrigin() const { return std::chrono::microseconds(micros_.load()); }
  SteadyTimePoint now() const { return SteadyTimePoint(sinceOrigin()); }
  // A source reading this clock; valid while the clock lives.
  TimeSource source() const {
    return [this] { return now(); };
  }

private:
  std::atomic<std::int64_t> micros_{0};
};

}  // namespace vorlan::test
