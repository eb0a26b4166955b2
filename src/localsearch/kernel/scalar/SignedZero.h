// Comparisons of doubles that tell -0 from +0.
//
// Node values are doubles whose sign of zero is part of the value (a float
// expression may be -0 and a move to +0 is a change). The n-ary and
// comparison handlers therefore combine and order values with these
// operations, which place -0 just below +0.
#pragma once

#include <cmath>

namespace vorlan {

// a and b are the same value: equal with the same sign bit (+0 and -0
// differ). NaN is never the same as anything.
inline bool sameValue(double a, double b) noexcept { return a == b && std::signbit(a) == std::signbit(b); }

// The larger of a and b, with -0 < +0: -0 only when both are -0. A NaN
// operand gives NaN.
inline double maxSignedZero(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a != 0 || b != 0) return a > b ? a : b;
  return std::signbit(a) ? b : a;
}

// The smaller of a and b, with -0 < +0: +0 only when both are +0. A NaN
// operand gives NaN.
inline double minSignedZero(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a != 0 || b != 0) return a < b ? a : b;
  return std::signbit(b) ? b : a;
}

// a <= b with -0 < +0; false when either is NaN.
inline bool leqSignedZero(double a, double b) noexcept {
  if (a == 0 && b == 0) return !(!std::signbit(a) && std::signbit(b));
  return a <= b;
}

// a >= b with -0 < +0; false when either is NaN.
inline bool geqSignedZero(double a, double b) noexcept {
  if (a == 0 && b == 0) return !(std::signbit(a) && !std::signbit(b));
  return a >= b;
}

}  // namespace vorlan
