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

DoubleInterval negated(DoubleInterval x) noexcept { return x.isEmpty() ? x : DoubleInterval{-x.hi, -x.lo}; }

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

// The power of a magnitude m >= 0 (either zero) as an enclosing interval:
// exact where the library's answer is (exponent 0 or 1, base 0, 1 or
// infinite, exponent infinite), else widened by one double each way. An
// overflow to infinity may stand for the largest double, an underflow to 0
// for the smallest positive one.
DoubleInterval magnitudePower(double m, double e) noexcept {
  m = std::fabs(m);  // -0 counts as +0 here; the signs are the caller's
  double r;
  {
    RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    r = powNearest(m, e);
  }
  if (e == 0 || e == 1 || m == 0 || m == 1 || std::isinf(m) || std::isinf(e)) return {r, r};
  const double lo = r == kInf ? std::numeric_limits<double>::max() : std::max(nextDown(r), 0.0);
  return {lo, nextUp(r)};
}

// The hull of the powers at the four corners of [m0, m1] x [t, u] (0 <= m0):
// for a fixed magnitude the power is monotone in the exponent and for a
// fixed exponent monotone in the magnitude, limits at 0 and infinity
// included, so the corners hold both extremes.
DoubleInterval magnitudeCorners(double m0, double m1, double t, double u) noexcept {
  DoubleInterval r = magnitudePower(m0, t);
  r = hullDoubleIntervals(r, magnitudePower(m0, u));
  r = hullDoubleIntervals(r, magnitudePower(m1, t));
  return hullDoubleIntervals(r, magnitudePower(m1, u));
}

bool isOddInteger(double e) noexcept { return std::isfinite(e) && std::trunc(e) == e && std::fmod(e, 2.0) != 0; }

// Powers of the bases in [o, m] with o <= 0, m <= 0 (the zero standing for
// -0 as well), by the exponents in e. A finite negative base has a power
// only by an integer exponent, the sign of an odd one; -inf and -0 have one
// by every exponent, of the magnitude's size (signed for odd integers).
DoubleInterval nonPositiveBasePower(double o, double m, DoubleInterval e) noexcept {
  const DoubleInterval size = magnitudeCorners(-m, -o, e.lo, e.hi);
  if (!e.isPoint()) return hullDoubleIntervals(size, negated(size));
  const double n = e.lo;
  if (std::isinf(n)) return size;
  if (isOddInteger(n)) return negated(size);
  if (std::trunc(n) == n) return size;
  // A fractional exponent: only -inf and -0 give a number, that of +inf and
  // +0.
  DoubleInterval r = DoubleInterval::empty();
  if (o == -kInf) r = magnitudePower(kInf, n);
  if (m == 0) r = hullDoubleIntervals(r, magnitudePower(0, n));
  return r;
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

DoubleInterval divideDoubleIntervals(DoubleInterval x, DoubleInterval y, ZeroSign divisorZero) noexcept {
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  using std::signbit;
  if (divisorZero == ZeroSign::Positive) {
    // A zero end is +0 (a zero read from an integer): keep the sign of the
    // other end.
    if (y.lo == 0) y.lo = 0.0;
    if (y.hi == 0) y.hi = 0.0;
    if (y.lo < 0 && y.hi >= 0) return kWhole;
  } else if (y.lo <= 0 && y.hi >= 0) {
    // The divisor may be -0 as well as +0: its quotients reach both
    // infinities.
    return kWhole;
  }
  if (isZero(x) && (y.lo == 0 || y.hi == 0)) return kWhole;
  const double q1 = x.lo / y.lo, q2 = x.lo / y.hi, q3 = x.hi / y.lo, q4 = x.hi / y.hi;
  if (!std::isnan(q1) && !std::isnan(q2) && !std::isnan(q3) && !std::isnan(q4)) {
    return enclosingRange({q1, q2, q3, q4, -(x.lo / (-y.lo)), -(x.lo / (-y.hi)), -(x.hi / (-y.lo)), -(x.hi / (-y.hi))});
  }
  // Infinity over infinity: only the signs are known.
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

DoubleInterval powInterval(DoubleInterval base, DoubleInterval exponent, ZeroSign baseZero) noexcept {
  if (base.isEmpty()) return base;
  if (exponent.isEmpty()) return exponent;
  DoubleInterval r = DoubleInterval::empty();
  if (base.hi >= 0) r = magnitudeCorners(std::max(base.lo, 0.0), base.hi, exponent.lo, exponent.hi);
  // Without -0 the non-positive part is the negative bases alone.
  const double top = baseZero == ZeroSign::Positive ? std::min(base.hi, -1.0) : std::min(base.hi, 0.0);
  if (base.lo <= top) r = hullDoubleIntervals(r, nonPositiveBasePower(base.lo, top, exponent));
  return r;
}

}  // namespace vorlan
