// The tolerance helpers of the nonlinear engines' closeness and bound
// tests: pure, allocation-free, safe from any thread.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorlan {

// |a - b| / max(1, |a|, |b|); 1 when a or b is infinite (their difference
// then says nothing of how close they are). The floor of 1 makes it an
// absolute difference below magnitude 1 and a relative one above. A NaN
// argument gives NaN, which fails every "<= tolerance" test.
inline double relativeAbsDifference(double a, double b) noexcept {
  if (std::isinf(a) || std::isinf(b)) return 1.0;
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

// max(lower, min(value, upper)): NaN as soon as any argument is NaN, and
// `lower` when the bounds cross (lower > upper).
inline double clampToBounds(double value, double lower, double upper) noexcept {
  const double m = (std::isnan(value) || std::isnan(upper)) ? value + upper : std::min(value, upper);
  if (std::isnan(lower) || std::isnan(m)) return lower + m;
  return std::max(lower, m);
}

}  // namespace vorlan
