// Outward-rounded interval arithmetic.
//
// Sums, products and quotients take every upper candidate twice, once plain
// and once as the negation of the operation on negated operands: under
// rounding toward minus infinity the plain form rounds down and the negated
// form rounds up, so the minimum of the candidates is a lower bound and the
// maximum an upper bound of the exact image. This needs the compiler to keep
// -((-a) * b) as written, hence -frounding-math for this library.
//
// Exponential, logarithm and power are the platform's functions evaluated
// under round-to-nearest, which are within one unit in the last place of
// the exact value, and each end is then widened by one representable double.
// The square root is correctly rounded by IEEE 754, so its ends are computed
// under rounding toward minus and plus infinity instead.
//
// Undefined integer ends (INT64_MIN) propagate through every step of the
// remainder, which is computed with the saturating helpers.
#include "presolve/IntervalArithmetic.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/NumericConstants.h"
#include "core/RoundingModeGuard.h"
#include "presolve/SaturatedHelpers.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;
constexpr DoubleInterval kWhole{-kInf, kInf};

// Passes v through memory so that no computation on it moves across the
// rounding-mode switches around it.
double opaque(double v) noexcept {
  __asm__ volatile("" : "+m"(v));
  return v;
}

bool isPointValue(const DoubleInterval& x, double v) noexcept { return x.lo == v && x.hi == v; }
bool isZero(const DoubleInterval& x) noexcept { return x.lo == 0 && x.hi == 0; }

// Minimum and maximum of candidates, NaN candidates skipped (they fail
// both comparisons); [1, -1] when every candidate is NaN, as the ends then
// stay crossed.
DoubleInterval enclosingRange(std::initializer_list<double> candidates) noexcept {
  double lo = kInf;
  double hi = -kInf;
  for (const double c : candidates) {
    if (c < lo) lo = c;
    if (c > hi) hi = c;
  }
  return makeDoubleInterval(lo, hi);
}

// ---- saturating integer steps for the remainder (undefined propagates) ----

bool anyUndefined(std::int64_t a, std::int64_t b) noexcept { return a == kIntUndefined || b == kIntUndefined; }

// Truncated remainder; a > 0 unless undefined.
std::int64_t modInt(std::int64_t x, std::int64_t a) noexcept { return anyUndefined(x, a) ? kIntUndefined : x % a; }

// A comparison meeting an undefined operand cannot decide; it answers false
// and the undefined value then propagates through the arithmetic around it.
bool lessEq(std::int64_t a, std::int64_t b) noexcept { return !anyUndefined(a, b) && a <= b; }
bool greater(std::int64_t a, std::int64_t b) noexcept { return !anyUndefined(a, b) && a > b; }

// Remainders of the values in [h, d] (0 <= h <= d) by a > 0.
Int64Interval nonNegativeRemainders(std::int64_t h, std::int64_t d, std::int64_t a) noexcept {
  const std::int64_t aMinus1 = saturatingSub(a, 1);
  if (lessEq(aMinus1, saturatingSub(d, h))) return {0, aMinus1};
  const std::int64_t r = modInt(d, a);
  const std::int64_t base = saturatingSub(d, r);
  const std::int64_t hMod = modInt(h, a);
  return {greater(h, base) ? saturatedMin(hMod, r) : 0, greater(base, h) ? aMinus1 : saturatedMax(hMod, r)};
}

// Remainders of the values in [-d, -c] (0 <= c <= d) by a > 0: the mirror of
// the non-negative case.
Int64Interval nonPositiveRemainders(std::int64_t c, std::int64_t d, std::int64_t a) noexcept {
  const std::int64_t oneMinusA = saturatingSub(1, a);
  if (lessEq(saturatingSub(a, 1), saturatingSub(d, c))) return {oneMinusA, 0};
  const std::int64_t r = modInt(d, a);
  const std::int64_t base = saturatingSub(d, r);
  const std::int64_t cMod = modInt(c, a);
  return {greater(base, c) ? oneMinusA : saturatedNegate(saturatedMax(cMod, r)),
          greater(c, base) ? saturatedNegate(saturatedMin(cMod, r)) : 0};
}

Int64Interval remaindersBySingleDivisor(Int64Interval x, std::int64_t a) noexcept {
  if (x.lo == x.hi) return {modInt(x.lo, a), modInt(x.lo, a)};
  bool any = false;
  Int64Interval result;
  auto join = [&](Int64Interval part) {
    result = any ? Int64Interval{saturatedMin(result.lo, part.lo), saturatedMax(result.hi, part.hi)} : part;
    any = true;
  };
  if (x.hi >= 0) join(nonNegativeRemainders(saturatedMax(x.lo, 0), x.hi, a));
  if (x.lo <= 0) join(nonPositiveRemainders(saturatedNegate(saturatedMin(x.hi, 0)), saturatedNegate(x.lo), a));
  return result;
}

Int64Interval remaindersByDivisorRange(Int64Interval x, Int64Interval y) noexcept {
  const std::int64_t m = saturatedMax(absSaturated(y.lo), absSaturated(y.hi));
  const std::int64_t mMinus1 = saturatingSub(m, 1);
  if (x.lo >= 0) return {0, saturatedMin(x.hi, mMinus1)};
  const std::int64_t e = saturatedMax(absSaturated(x.lo), absSaturated(x.hi));
  return {saturatedMax(saturatingSub(1, m), saturatedNegate(e)), saturatedMin(e, mMinus1)};
}

// ---- transcendental helpers ----

// base^exponent with the square taken as a product; the caller has set
// round-to-nearest.
double powNearest(double base, double exponent) noexcept {
  base = opaque(base);
  return opaque(exponent == 2 ? base * base : std::pow(base, exponent));
}

// powNearest under its own round-to-nearest guard, widened by one double
// downward (lower end) or upward.
double powDown(double base, double exponent) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return nextDown(powNearest(base, exponent));
}
double powUp(double base, double exponent) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return nextUp(powNearest(base, exponent));
}

// One end of powBoundHelper: the exact shortcuts, then the widened power.
double powBound(double base, double exponent, bool upper) noexcept {
  if (exponent == 0 || base == 1) return 1;
  if (base == 0) return 0;
  if (exponent == 1) return base;
  return upper ? powUp(base, exponent) : powDown(base, exponent);
}

bool isEven(std::int64_t v) noexcept { return v % 2 == 0; }

// A single negative base o raised to the integers of [t, u].
DoubleInterval negativeBasePower(double o, double t, double u) noexcept {
  const std::int64_t v = ceilWithTolerance(t);
  const std::int64_t w = floorToInt64Checked(u);
  if (v == kIntUndefined || w == kIntUndefined) return kWhole;
  const bool single = v >= w;
  const DoubleInterval sign{isEven(v) && isEven(w) && single ? 1.0 : -1.0,
                            !isEven(v) && !isEven(w) && single ? -1.0 : 1.0};
  const double magnitude = std::fabs(o);
  const double vd = static_cast<double>(v);
  const double wd = static_cast<double>(w);
  DoubleInterval size{1, 1};
  if (o > -1) {
    size = makeDoubleInterval(powDown(magnitude, wd), powUp(magnitude, vd));
  } else if (o < -1) {
    size = makeDoubleInterval(powDown(magnitude, vd), powUp(magnitude, wd));
  }
  return multiplyDoubleIntervals(sign, size);
}

DoubleInterval singleBasePower(double o, DoubleInterval e) noexcept {
  if (o == 0) {
    if (e.isGreaterThan(0)) return {0, 0};
    if (e.isLessThan(0)) return {kInf, kInf};
    if (e.isGreaterOrEqual(0)) return {0, 1};
    if (e.isLessOrEqual(0)) return {1, kInf};
    return {0, kInf};
  }
  if (o > 0 && o < 1) return makeDoubleInterval(powDown(o, e.hi), powUp(o, e.lo));
  if (o == 1) return {1, 1};
  if (o > 1) return makeDoubleInterval(powDown(o, e.lo), powUp(o, e.hi));
  return negativeBasePower(o, e.lo, e.hi);
}

// A base range [o, m] reaching below zero (or from zero with a negative
// exponent) raised to the single exponent n.
DoubleInterval signedBasePower(DoubleInterval x, DoubleInterval e) noexcept {
  const double o = x.lo;
  const double m = x.hi;
  const double n = e.lo;
  if (!e.isPoint()) return kWhole;
  if (std::trunc(n) != n) {
    if (m < 0) return DoubleInterval::empty();
    return expInterval(multiplyDoubleIntervals(e, logInterval(x)));
  }
  // An infinite exponent counts as even: the library power of a negative
  // base to it is 0 or +inf, never negative.
  const bool even = std::isinf(n) || std::fmod(n, 2.0) == 0;
  const bool straddles = o <= 0 && 0 <= m;
  const double reach = std::max(-o, m);
  if (n > 0) {
    if (straddles) return even ? powBoundHelper(0, n, reach, n) : powBoundHelper(o, n, m, n);
    return even ? powBoundHelper(m, n, o, n) : powBoundHelper(o, n, m, n);
  }
  if (straddles) {
    if (!even) return kWhole;
    return makeDoubleInterval(powBoundHelper(reach, n, reach, n).lo, kInf);
  }
  return even ? powBoundHelper(o, n, m, n) : powBoundHelper(m, n, o, n);
}

DoubleInterval rangeBasePower(DoubleInterval x, DoubleInterval e) noexcept {
  const double o = x.lo;
  const double m = x.hi;
  const double t = e.lo;
  const double u = e.hi;
  if (isZero(e)) return {1, 1};
  if (t <= 0 && 0 <= u) return kWhole;
  const bool positive = t > 0;  // else u < 0
  if (o == 0 && positive) return m <= 1 ? powBoundHelper(0, t, m, t) : powBoundHelper(0, u, m, u);
  if (o > 0 && m <= 1) return positive ? powBoundHelper(o, u, m, t) : powBoundHelper(m, u, o, t);
  if (o > 0 && o < 1 && m > 1) return positive ? powBoundHelper(o, u, m, u) : powBoundHelper(m, t, o, t);
  if (o >= 1) return positive ? powBoundHelper(o, t, m, u) : powBoundHelper(m, t, o, u);
  return signedBasePower(x, e);
}

}  // namespace

Int64Interval moduloInt64Intervals(Int64Interval x, Int64Interval y) noexcept {
  if (y.lo == 0 && y.hi == 0) return Int64Interval::empty();
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  const Int64Interval result =
      y.lo == y.hi ? remaindersBySingleDivisor(x, absSaturated(y.lo)) : remaindersByDivisorRange(x, y);
  return result.isEmpty() ? Int64Interval::empty() : result;
}

DoubleInterval addDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept {
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  const bool xPlusInf = isPointValue(x, kInf), xMinusInf = isPointValue(x, -kInf);
  const bool yPlusInf = isPointValue(y, kInf), yMinusInf = isPointValue(y, -kInf);
  if (xPlusInf && !yMinusInf) return x;
  if (xMinusInf && !yPlusInf) return x;
  if (yPlusInf && !xMinusInf) return y;
  if (yMinusInf && !xPlusInf) return y;
  return makeDoubleInterval(x.lo + y.lo, -((-y.hi) - x.hi));
}

DoubleInterval multiplyDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept {
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  const bool xInfinitePoint = isPointValue(x, kInf) || isPointValue(x, -kInf);
  const bool yInfinitePoint = isPointValue(y, kInf) || isPointValue(y, -kInf);
  if (isZero(x) && !yInfinitePoint) return {0, 0};
  if (isZero(y) && !xInfinitePoint) return {0, 0};
  return enclosingRange({x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi,  //
                         -((-x.lo) * y.lo), -((-x.lo) * y.hi), -((-x.hi) * y.lo), -((-x.hi) * y.hi)});
}

DoubleInterval divideDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept {
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  using std::signbit;
  if (signbit(y.lo) != signbit(y.hi)) return kWhole;
  if (isZero(x) && (y.lo == 0 || y.hi == 0)) return kWhole;
  const double q1 = x.lo / y.lo, q2 = x.lo / y.hi, q3 = x.hi / y.lo, q4 = x.hi / y.hi;
  if (!std::isnan(q1) && !std::isnan(q2) && !std::isnan(q3) && !std::isnan(q4)) {
    return enclosingRange({q1, q2, q3, q4, -(x.lo / (-y.lo)), -(x.lo / (-y.hi)), -(x.hi / (-y.lo)), -(x.hi / (-y.hi))});
  }
  // Zero over zero or infinity over infinity: only the signs are known.
  const bool lowerZero = (!signbit(x.lo) && !signbit(y.lo)) || (signbit(x.hi) && signbit(y.hi));
  const bool upperZero = (signbit(x.hi) && !signbit(y.lo)) || (!signbit(x.lo) && signbit(y.hi));
  return makeDoubleInterval(lowerZero ? 0.0 : -kInf, upperZero ? 0.0 : kInf);
}

DoubleInterval pointMinusInterval(double a, DoubleInterval x) noexcept {
  const DoubleInterval negated = x.isEmpty() ? x : DoubleInterval{-x.hi, -x.lo};
  return addDoubleIntervals(pointDoubleInterval(a), negated);
}

DoubleInterval absInterval(DoubleInterval x) noexcept {
  if (x.isEmpty()) return x;
  if (x.hi <= 0) return {std::fabs(x.hi), std::fabs(x.lo)};
  if (x.lo > 0) return x;
  return {0, std::max(std::fabs(x.lo), x.hi)};
}

DoubleInterval hullDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept {
  if (x.isEmpty()) return y;
  if (y.isEmpty()) return x;
  return {std::min(x.lo, y.lo), std::max(x.hi, y.hi)};
}

DoubleInterval expInterval(DoubleInterval x) noexcept {
  if (x.isEmpty()) return x;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  auto end = [](double v, bool upper) {
    if (v == -kInf) return 0.0;
    if (v == 0) return 1.0;
    const double e = opaque(std::exp(opaque(v)));
    return std::max(upper ? nextUp(e) : nextDown(e), 0.0);
  };
  return makeDoubleInterval(end(x.lo, false), end(x.hi, true));
}

DoubleInterval logInterval(DoubleInterval x) noexcept {
  if (x.isEmpty() || x.hi < 0) return DoubleInterval::empty();
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  double lo;
  if (x.lo == kInf) {
    lo = std::log(std::numeric_limits<double>::max());
  } else if (x.lo == 1) {
    lo = 0;
  } else if (x.lo <= 0) {
    lo = -kInf;
  } else {
    lo = nextDown(opaque(std::log(opaque(x.lo))));
  }
  double hi;
  if (x.hi == kInf) {
    hi = kInf;
  } else if (x.hi == 1) {
    hi = 0;
  } else if (x.hi == 0) {
    hi = std::log(std::numeric_limits<double>::min());
  } else {
    hi = nextUp(opaque(std::log(opaque(x.hi))));
  }
  return makeDoubleInterval(lo, hi);
}

DoubleInterval sqrtInterval(DoubleInterval x) noexcept {
  if (x.isEmpty() || x.hi < 0) return DoubleInterval::empty();
  double lo;
  {
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    lo = opaque(std::sqrt(opaque(std::max(x.lo, 0.0))));
  }
  double hi;
  {
    RoundingModeGuard up(RoundingModeGuard::kUpward);
    hi = opaque(std::sqrt(opaque(x.hi)));
  }
  return makeDoubleInterval(lo, hi);
}

DoubleInterval powBoundHelper(double a, double b, double c, double d) noexcept {
  return makeDoubleInterval(powBound(a, b, false), powBound(c, d, true));
}

DoubleInterval powInterval(DoubleInterval base, DoubleInterval exponent) noexcept {
  if (base.isEmpty()) return base;
  if (exponent.isEmpty()) return exponent;
  if (base.isPoint()) return singleBasePower(base.lo, exponent);
  return rangeBasePower(base, exponent);
}

}  // namespace vorlan
