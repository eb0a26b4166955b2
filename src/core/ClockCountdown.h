// Spaces out the clock reads of a loop whose iterations are short.
//
// A search loop runs millions of iterations per second, far more than it
// needs clock reads: elapsed time only matters to limits and progress
// lines counted in whole seconds. The loop asks at every iteration whether
// the clock is due, and the answer is yes once per period of about
// `target` of work. The period, in iterations, is calibrated on the
// countdown's own clock reads: after each one it becomes the number of
// iterations that last `target` at the rate just measured, at most twice
// the previous period (so that a loop slowing down is not caught late by
// much) and at least one. The first iteration is due.
//
// Contract: one thread uses a countdown; the time source must not go back.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "core/Stopwatch.h"

namespace vorlan {

class ClockCountdown {
public:
  // The largest period, in iterations.
  static constexpr std::uint64_t kMaxPeriod = std::uint64_t{1} << 20;

  // Measures with `source`, or with std::chrono::steady_clock when empty.
  explicit ClockCountdown(std::chrono::nanoseconds target, TimeSource source = {})
      : target_(std::max<std::chrono::nanoseconds>(target, std::chrono::nanoseconds(1))),
        source_(std::move(source)),
        last_(now()) {}

  // Counts one iteration; true when the clock is due, the period then being
  // measured again.
  bool due() {
    if (--remaining_ != 0) return false;
    recalibrate();
    return true;
  }

  // Iterations between two due ones, as last calibrated.
  std::uint64_t period() const noexcept { return period_; }

private:
  SteadyTimePoint now() const { return source_ ? source_() : std::chrono::steady_clock::now(); }

  void recalibrate() {
    const SteadyTimePoint t = now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(t - last_).count();
    last_ = t;
    const std::uint64_t most = std::min(2 * period_, kMaxPeriod);
    std::uint64_t next = most;
    if (elapsed > 0) {
      // period * target / elapsed, in floating point: the product may not
      // fit 64 bits.
      const double scaled = static_cast<double>(period_) * static_cast<double>(target_.count()) /
                            static_cast<double>(elapsed);
      next = scaled < static_cast<double>(most) ? static_cast<std::uint64_t>(scaled) : most;
    }
    period_ = std::max<std::uint64_t>(next, 1);
    remaining_ = period_;
  }

  std::chrono::nanoseconds target_;
  TimeSource source_;
  SteadyTimePoint last_;
  std::uint64_t period_ = 1;
  std::uint64_t remaining_ = 1;
};

}  // namespace vorlan
