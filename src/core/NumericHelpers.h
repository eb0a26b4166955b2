// Arithmetic of the integer value space and tolerant double comparison.
//
// Integer values of expressions, bounds and step functions are 64-bit
// integers with three reserved codes: the largest value stands for plus
// infinity, the smallest plus one for minus infinity and the smallest for
// "undefined" (the integer image of NaN). The helpers here keep those codes
// closed under arithmetic: an undefined operand gives undefined, infinities
// absorb finite operands and sums or products that leave the finite range
// saturate to the infinity of their sign. None of them has signed overflow,
// so they are safe on any input.
//
// Header-only: the model library uses them and must not link the presolve.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlan {

inline constexpr std::int64_t kIntUndefined = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kIntMinusInfinity = std::numeric_limits<std::int64_t>::min() + 1;
inline constexpr std::int64_t kIntPlusInfinity = std::numeric_limits<std::int64_t>::max();

namespace numeric_detail {

// 2^63 exactly; every double at or above it lies outside int64.
inline constexpr double kTwoPow63 = 9223372036854775808.0;

// A double already rounded to an integer, saturated to the value space.
inline std::int64_t saturateIntegral(double y) noexcept {
  if (y >= kTwoPow63) return kIntPlusInfinity;
  if (y <= -kTwoPow63) return kIntMinusInfinity;
  return static_cast<std::int64_t>(y);
}

inline bool isInfinity(std::int64_t v) noexcept { return v == kIntPlusInfinity || v == kIntMinusInfinity; }

}  // namespace numeric_detail

// True when a == b, or when |a - b| / max(1, |a|, |b|) <= 2 * tol. A NaN
// operand gives false; two equal infinities are equal, an infinity and any
// other value are not (the quotient is then NaN or infinite).
inline bool approxEqual(double a, double b, double tol) noexcept {
  if (a == b) return true;
  const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
  return std::fabs(a - b) / scale <= 2 * tol;
}

// approxEqual(a, b, 1e-6) with the floor of the denominator raised from 1 to
// the scale s: true when a == b, or when |a - b| / max(1, s, |a|, |b|) <=
// 2e-6. The tolerant comparisons eq, leq and geq of the model evaluator and
// of the local search use it with the scale of their operands.
inline bool nearlyEqual(double a, double b, double s) noexcept {
  if (a == b) return true;
  const double scale = std::max(std::max(1.0, s), std::max(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) / scale <= 1e-6 * 2;
}

// floor(x + 1e-6) in the value space: NaN gives undefined, results at or
// beyond +-2^63 (infinities included) the infinity of their sign.
inline std::int64_t floorToInt64(double x) noexcept {
  if (std::isnan(x)) return kIntUndefined;
  return numeric_detail::saturateIntegral(std::floor(x + 1e-6));
}

// ceil(x - 1e-6) in the value space, saturated as floorToInt64.
inline std::int64_t ceilToInt64(double x) noexcept {
  if (std::isnan(x)) return kIntUndefined;
  return numeric_detail::saturateIntegral(std::ceil(x - 1e-6));
}

// The integer of an integral double, or the undefined integer for NaN and
// for values at or beyond +-2^63 (no saturation: a rounded 1e300 is no
// integer at all).
inline std::int64_t checkedIntegral(double y) noexcept {
  if (std::isnan(y) || y <= -numeric_detail::kTwoPow63 || y >= numeric_detail::kTwoPow63) return kIntUndefined;
  return static_cast<std::int64_t>(y);
}

// ceil(x - 1e-6) and floor(x + 1e-6) as integers, undefined as
// checkedIntegral says.
inline std::int64_t ceilWithTolerance(double x) noexcept { return checkedIntegral(std::ceil(x - 1e-6)); }
inline std::int64_t floorToInt64Checked(double x) noexcept { return checkedIntegral(std::floor(x + 1e-6)); }

// x truncated toward zero in the value space: NaN gives undefined, values at
// or beyond +-2^63 the infinity of their sign.
inline std::int64_t toInt64Saturated(double x) noexcept {
  if (std::isnan(x)) return kIntUndefined;
  return numeric_detail::saturateIntegral(std::trunc(x));
}

// The double a value-space integer stands for: the three reserved codes give
// +inf, -inf and NaN, every other value its nearest double.
inline double int64ToDouble(std::int64_t v) noexcept {
  if (v == kIntPlusInfinity) return std::numeric_limits<double>::infinity();
  if (v == kIntMinusInfinity) return -std::numeric_limits<double>::infinity();
  if (v == kIntUndefined) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(v);
}

// a * b in the value space. Undefined wins, then a zero factor (0 times an
// infinity is 0). The infinities otherwise take part as the numbers they are,
// so inf * 1 stays inf and inf * -1 becomes -inf; a product whose magnitude
// exceeds the largest value saturates to the infinity of its sign.
inline std::int64_t multiplyInt64Saturated(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  if (a == 0 || b == 0) return 0;
  const bool fit32 = a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX;
  // Neither operand is INT64_MIN here, so the magnitudes are representable.
  const std::int64_t absA = a < 0 ? -a : a;
  const std::int64_t absB = b < 0 ? -b : b;
  if (fit32 || absB <= kIntPlusInfinity / absA) return a * b;
  return (a < 0) == (b < 0) ? kIntPlusInfinity : kIntMinusInfinity;
}

// |a - b| in the value space, the infinities taken as the extreme integers
// they are: dist(1, -inf) is +inf and dist(1, +inf) the finite 2^63 - 2.
// Undefined wins; the magnitude is exact in 64 unsigned bits, and one at or
// beyond the largest value is +inf.
inline std::int64_t distanceInt64Saturated(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  const std::uint64_t d = a >= b ? ua - ub : ub - ua;
  return d >= static_cast<std::uint64_t>(kIntPlusInfinity) ? kIntPlusInfinity : static_cast<std::int64_t>(d);
}

// a + b in the value space. Undefined wins; an infinity absorbs a finite
// operand or the same infinity. Two opposite infinities are added as the
// plain numbers they are, which gives 0. A finite sum at or beyond the
// largest value gives +inf, one at or below -inf gives -inf.
inline std::int64_t addInt64Saturated(std::int64_t a, std::int64_t b) noexcept {
  using numeric_detail::isInfinity;
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  if (isInfinity(a) && (!isInfinity(b) || a == b)) return a;
  if (isInfinity(b) && !isInfinity(a)) return b;
  // From here both are finite, or opposite infinities (whose sum is 0).
  if (a > 0 && b > 0 && a >= kIntPlusInfinity - b) return kIntPlusInfinity;
  if (a < 0 && b < 0 && a <= kIntMinusInfinity - b) return kIntMinusInfinity;
  return a + b;
}

// a + b with the rules of value arithmetic: undefined wins, +inf + -inf is
// undefined, otherwise an infinity absorbs the other operand. Two finite
// operands give their sum, saturated to the infinities where it would
// leave the finite range (rather than wrapping around).
inline std::int64_t addIntValues(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  if (a == kIntPlusInfinity) return b == kIntMinusInfinity ? kIntUndefined : kIntPlusInfinity;
  if (a == kIntMinusInfinity) return b == kIntPlusInfinity ? kIntUndefined : kIntMinusInfinity;
  if (b == kIntPlusInfinity || b == kIntMinusInfinity) return b;
  return addInt64Saturated(a, b);
}

// a - b with the rules of value arithmetic: undefined wins, inf - inf of the
// same sign is undefined, otherwise an infinite a is kept and an infinite b
// gives the opposite infinity. Two finite operands give their difference,
// saturated as in addIntValues.
inline std::int64_t subIntValues(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  if (a == kIntPlusInfinity) return b == kIntPlusInfinity ? kIntUndefined : kIntPlusInfinity;
  if (a == kIntMinusInfinity) return b == kIntMinusInfinity ? kIntUndefined : kIntMinusInfinity;
  if (b == kIntMinusInfinity) return kIntPlusInfinity;
  if (b == kIntPlusInfinity) return kIntMinusInfinity;
  // b is finite, so -b is finite too.
  return addInt64Saturated(a, -b);
}

}  // namespace vorlan
