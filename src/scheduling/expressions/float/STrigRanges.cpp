// Interval bounds of the trigonometric functions.
//
// The library's cos, tan and arc functions are evaluated to nearest and
// each end is moved one double outward. The period index of an end is read
// from a quotient by pi, which is exact enough for the one-double widening
// to cover a misread only while the ends stay below 2^24 in magnitude:
// beyond that a range of more than one point gets the functions' whole
// range.
#include "scheduling/expressions/float/STrigRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"

namespace vorlan {

namespace strig {

// Ends beyond this magnitude have period indices too coarse to trust.
inline constexpr double kLargeArgument = 16777216.0;

bool isLargeRange(DoubleInterval r) noexcept {
  return r.lo < r.hi && (std::fabs(r.lo) > kLargeArgument || std::fabs(r.hi) > kLargeArgument);
}

DoubleInterval emptyRange() noexcept { return {1.0, -1.0}; }

DoubleInterval wholeRange() noexcept {
  return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
}

}  // namespace strig

DoubleInterval cosRange(DoubleInterval r) noexcept {
  const double a = r.lo;
  const double b = r.hi;
  if (!(a <= b)) return r;
  if (a == std::numeric_limits<double>::infinity() || b == -std::numeric_limits<double>::infinity()) {
    return strig::emptyRange();
  }
  const double c = std::floor(a / strig::kPi);
  const double d = std::floor(b / strig::kPi);
  if (d >= c + 2 || strig::isLargeRange(r)) return {-1.0, 1.0};
  double lo;
  double hi;
  {
    const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    const double ca = std::cos(a);
    const double cb = std::cos(b);
    lo = std::min({nextDown(ca), nextDown(cb), nextUp(ca), nextUp(cb)});
    hi = std::max({nextDown(ca), nextDown(cb), nextUp(ca), nextUp(cb)});
  }
  if (c == d) return makeDoubleInterval(lo, hi);
  // One multiple k pi lies in (a, b], k = d: cos reaches 1 there when k is
  // even (c odd), -1 when k is odd.
  if (std::fmod(c, 2.0) != 0) return lo <= 1 ? DoubleInterval{lo, 1.0} : strig::emptyRange();
  return hi >= -1 ? DoubleInterval{-1.0, hi} : strig::emptyRange();
}

DoubleInterval tanRange(DoubleInterval r) noexcept {
  const double a = r.lo;
  const double b = r.hi;
  if (!(a <= b)) return r;
  if (a == std::numeric_limits<double>::infinity() || b == -std::numeric_limits<double>::infinity()) {
    return strig::emptyRange();
  }
  if (b - a >= strig::kPi || strig::isLargeRange(r)) return strig::wholeRange();
  double e;
  double f;
  {
    const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    e = std::tan(a);
    f = std::tan(b);
  }
  // A pole between the ends makes the tangent wrap around: tan a > tan b.
  // Ends almost a period apart may round to equal tangents across a pole.
  if (e > f || (e == f && b - a > 1)) return strig::wholeRange();
  const double lo = a == 0 ? 0.0 : nextDown(e);
  const double hi = b == 0 ? 0.0 : nextUp(f);
  return makeDoubleInterval(lo, hi);
}

bool isNearPole(double x) noexcept {
  const double k = std::round((x - strig::kHalfPi) / strig::kPi);
  return std::fabs(x - k * strig::kPi - strig::kHalfPi) < strig::kPoleTolerance;
}

bool isSinglePole(DoubleInterval r) noexcept {
  return (isNearPole(r.lo) || isNearPole(r.hi)) && approxEqual(r.lo, r.hi, strig::kPoleTolerance);
}

double nextPoleAtOrAbove(double x) noexcept {
  return std::ceil((x - strig::kHalfPi) / strig::kPi) * strig::kPi + strig::kHalfPi;
}

bool containsPole(DoubleInterval r) noexcept { return r.lo <= r.hi && r.hi >= nextPoleAtOrAbove(r.lo); }

bool atMostOnePole(DoubleInterval r) noexcept {
  if (r.lo > r.hi) return true;
  return nextPoleAtOrAbove(r.lo) + strig::kPi > r.hi;
}

namespace strig {

template <double (*F)(double)>
double nearest(double x) noexcept {
  const RoundingModeGuard rounding(RoundingModeGuard::kToNearest);
  return F(x);
}

double libAcos(double x) noexcept { return std::acos(x); }
double libAsin(double x) noexcept { return std::asin(x); }
double libAtan(double x) noexcept { return std::atan(x); }

}  // namespace strig

double acosLower(double x) noexcept { return nextDown(strig::nearest<strig::libAcos>(x)); }
double acosUpper(double x) noexcept { return nextUp(strig::nearest<strig::libAcos>(x)); }
double asinLower(double x) noexcept { return nextDown(strig::nearest<strig::libAsin>(x)); }
double asinUpper(double x) noexcept { return nextUp(strig::nearest<strig::libAsin>(x)); }
double atanLower(double x) noexcept { return nextDown(strig::nearest<strig::libAtan>(x)); }
double atanUpper(double x) noexcept { return nextUp(strig::nearest<strig::libAtan>(x)); }

}  // namespace vorlan
