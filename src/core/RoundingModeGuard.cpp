#include "core/RoundingModeGuard.h"

#include <cfenv>
#include <cmath>

// This file is compiled with -frounding-math so that no floating-point
// operation is folded or moved across a mode change.

namespace vorlan {

namespace {

int toFenvMode(std::uint32_t mode) {
  switch (mode) {
    case RoundingModeGuard::kDownward:
      return FE_DOWNWARD;
    case RoundingModeGuard::kUpward:
      return FE_UPWARD;
    case RoundingModeGuard::kTowardZero:
      return FE_TOWARDZERO;
    default:
      return FE_TONEAREST;
  }
}

}  // namespace

// On x86-64 fesetround sets both the SSE and the x87 rounding fields, and
// doubles are computed in SSE registers with 53-bit precision throughout.
RoundingModeGuard::RoundingModeGuard(std::uint32_t mode) : mode_(mode), saved_(std::fegetround()) {
  std::fesetround(toFenvMode(mode));
}

RoundingModeGuard::~RoundingModeGuard() { std::fesetround(saved_); }

double fpControlledLog(double x) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::log(x);
}

}  // namespace vorlan
