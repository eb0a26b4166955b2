// The unsigned relative difference of the nonlinear engines' closeness tests.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorlan {

// |a - b| / max(1, |a|, |b|); 1 when a or b is infinite (their difference
// then says nothing of how close they are).
inline double relativeAbsDifference(double a, double b) noexcept {
  if (std::isinf(a) || std::isinf(b)) return 1.0;
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace vorlan
