#include "presolve/TolerantComparisons.h"

#include <cmath>

#include "core/RoundingModeGuard.h"

namespace vorlan {

// Bound calculations hold rounding toward -inf; a power evaluated there
// would differ from the value the model computes. -frounding-math (set for
// this library) keeps the call inside the guard's scope.
double guardedPow(double a, double b) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::pow(a, b);
}

}  // namespace vorlan
