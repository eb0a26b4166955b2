// The scale-aware difference of two numbers used by the nonlinear engines'
// tolerance tests.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorlan {

// |a - b| / max(1, |a|, |b|), and 1.0 when a or b is infinite (where the
// quotient would be NaN or meaningless). NaN operands give NaN.
inline double relativeAbsDifference(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return 1.0;
  return std::abs(a - b) / std::max({1.0, std::abs(a), std::abs(b)});
}

}  // namespace vorlan
