// Saturated division and the interval sum, product and square.
//
// A finite value-space integer has a magnitude of at most INT64_MAX - 1, so
// the only quotient that could overflow, INT64_MIN / -1, never reaches the
// plain division: undefined operands and the infinities are settled first.
// The square relies on -frounding-math (set for this library) to keep
// -((-v) * v) as written.
#include "presolve/SaturatedHelpers.h"

#include <initializer_list>

namespace vorlan {

namespace {

bool isInfinite(std::int64_t v) noexcept { return v == kIntPlusInfinity || v == kIntMinusInfinity; }

// The quotient of the pairs where an operand is a code or the divisor is 0,
// in saturatedQuotient's order; false for two finite operands and b != 0.
bool specialQuotient(std::int64_t a, std::int64_t b, std::int64_t& result) noexcept {
  if (a == kIntUndefined || b == kIntUndefined || (isInfinite(a) && isInfinite(b))) {
    result = kIntUndefined;
  } else if (isInfinite(a)) {
    result = b >= 0 ? a : -a;
  } else if (isInfinite(b)) {
    result = 0;
  } else if (b == 0) {
    result = a > 0 ? kIntPlusInfinity : a < 0 ? kIntMinusInfinity : kIntUndefined;
  } else {
    return false;
  }
  return true;
}

// n / d rounded down and up, for d != 0 and n, d not INT64_MIN. A quotient
// with a remainder has |d| >= 2, so the step never overflows.
std::int64_t floorQuotient(std::int64_t n, std::int64_t d) noexcept {
  const std::int64_t q = n / d;
  return n % d != 0 && (n < 0) != (d < 0) ? q - 1 : q;
}
std::int64_t ceilQuotient(std::int64_t n, std::int64_t d) noexcept {
  const std::int64_t q = n / d;
  return n % d != 0 && (n < 0) == (d < 0) ? q + 1 : q;
}

}  // namespace

Int64Interval factorsOfSaturatedProduct(Int64Interval p, std::int64_t a, QuotientRounding rounding) noexcept {
  if (a == 0 || a == kIntUndefined) return {kIntMinusInfinity, kIntPlusInfinity};
  if (p.isEmpty()) return p;
  if (isInfinite(a)) {
    // 0 gives 0, every other x the infinity of the sign of a * x.
    const bool zero = p.lo <= 0 && 0 <= p.hi;
    const bool positive = a > 0 ? p.hi == kIntPlusInfinity : p.lo == kIntMinusInfinity;
    const bool negative = a > 0 ? p.lo == kIntMinusInfinity : p.hi == kIntPlusInfinity;
    const std::int64_t lo = negative ? kIntMinusInfinity : zero ? 0 : 1;
    const std::int64_t hi = positive ? kIntPlusInfinity : zero ? 0 : -1;
    return lo <= hi ? Int64Interval{lo, hi} : Int64Interval::empty();
  }
  const bool inward = rounding == QuotientRounding::Inward;
  const auto up = [inward](std::int64_t n, std::int64_t d) { return inward ? ceilQuotient(n, d) : n / d; };
  const auto down = [inward](std::int64_t n, std::int64_t d) { return inward ? floorQuotient(n, d) : n / d; };
  const bool openBelow = p.lo <= kIntMinusInfinity;
  const bool openAbove = p.hi == kIntPlusInfinity;
  // a * x >= p.lo and a * x <= p.hi, each divided by a (a < 0 swaps sides).
  std::int64_t lo = kIntMinusInfinity;
  std::int64_t hi = kIntPlusInfinity;
  if (a > 0) {
    if (!openBelow) lo = up(p.lo, a);
    if (!openAbove) hi = down(p.hi, a);
  } else {
    if (!openAbove) lo = up(p.hi, a);
    if (!openBelow) hi = down(p.lo, a);
  }
  return {lo, hi};
}

std::int64_t saturatedDivide(std::int64_t a, std::int64_t b) noexcept {
  if (isInfinite(a)) return b >= 0 ? a : -a;
  if (a == kIntUndefined || b == 0) return saturatedQuotient(a, b);
  return a / b;  // a finite; b may be a code, taken as the number it is
}

std::int64_t saturatedQuotient(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t result = 0;
  if (specialQuotient(a, b, result)) return result;
  return a / b;
}

std::int64_t saturatedQuotientUp(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t result = 0;
  if (specialQuotient(a, b, result)) return result;
  // |a / b| <= |a| / 2 when there is a remainder, so the + 1 stays finite.
  return a / b + (a % b != 0 ? 1 : 0);
}

Int64Interval& addIntIntervals(Int64Interval& d, Int64Interval s) noexcept {
  if (d.isEmpty()) return d;
  if (s.isEmpty()) return d = s;
  const Int64Interval sum{addInt64Saturated(d.lo, s.lo), addInt64Saturated(d.hi, s.hi)};
  d = sum.isEmpty() ? Int64Interval::empty() : sum;
  return d;
}

Int64Interval multiplyIntIntervals(Int64Interval x, Int64Interval y) noexcept {
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  const auto [lo, hi] = std::minmax({multiplyInt64Saturated(x.lo, y.lo), multiplyInt64Saturated(x.lo, y.hi),
                                     multiplyInt64Saturated(x.hi, y.lo), multiplyInt64Saturated(x.hi, y.hi)});
  return {lo, hi};
}

DoubleInterval squareInterval(DoubleInterval x) noexcept {
  if (x.isEmpty()) return x;
  const double upper = std::max(-((-x.lo) * x.lo), -((-x.hi) * x.hi));
  const double lower = x.lo <= 0 && 0 <= x.hi ? 0.0 : std::min(x.lo * x.lo, x.hi * x.hi);
  return makeDoubleInterval(lower, upper);
}

}  // namespace vorlan
