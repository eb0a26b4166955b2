// Scoped floating-point rounding mode.
//
// Interval arithmetic rounds its bounds outward by computing them inside a
// guard that switches the thread's rounding mode and restores the previous
// mode when the scope ends. Guards nest; each restores exactly what it found
// and must be destroyed on the thread that created it.
#pragma once

#include <cstdint>

namespace vorlan {

class RoundingModeGuard {
public:
  // Mode codes (the encoding of the SSE control register's rounding field).
  static constexpr std::uint32_t kToNearest = 0x0000;
  static constexpr std::uint32_t kDownward = 0x2000;
  static constexpr std::uint32_t kUpward = 0x4000;
  static constexpr std::uint32_t kTowardZero = 0x6000;

  // Switches to `mode`; any code other than the four above means nearest.
  explicit RoundingModeGuard(std::uint32_t mode);
  ~RoundingModeGuard();
  RoundingModeGuard(const RoundingModeGuard&) = delete;
  RoundingModeGuard& operator=(const RoundingModeGuard&) = delete;

  std::uint32_t mode() const noexcept { return mode_; }

private:
  std::uint32_t mode_;
  int saved_;  // the rounding mode found on entry
};

// Natural logarithm computed in round-to-nearest mode, whatever the mode of
// the calling scope.
double fpControlledLog(double x);

}  // namespace vorlan
