#include "presolve/TolerantComparisons.h"

#include <algorithm>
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

bool modelLessEqual(double a, double b, double scale) noexcept {
  if (a <= b) return true;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return nearlyEqual(a, b, scale);
}

RangeTruth rangeLessEqual(DoubleInterval a, DoubleInterval b, double scale) noexcept {
  if (a.isEmpty() || b.isEmpty()) return RangeTruth::Open;
  if (modelLessEqual(a.hi, b.lo, 1)) return RangeTruth::True;
  if (!modelLessEqual(a.lo, b.hi, std::max(scale, 1.0))) return RangeTruth::False;
  return RangeTruth::Open;
}

RangeTruth rangeEqual(DoubleInterval a, DoubleInterval b, double scale) noexcept {
  const RangeTruth below = rangeLessEqual(a, b, scale);
  const RangeTruth above = rangeLessEqual(b, a, scale);
  if (below == RangeTruth::False || above == RangeTruth::False) return RangeTruth::False;
  if (below == RangeTruth::True && above == RangeTruth::True) return RangeTruth::True;
  return RangeTruth::Open;
}

namespace {
RangeTruth negation(RangeTruth t) noexcept {
  if (t == RangeTruth::True) return RangeTruth::False;
  if (t == RangeTruth::False) return RangeTruth::True;
  return t;
}
}  // namespace

RangeTruth rangeLess(DoubleInterval a, DoubleInterval b) noexcept { return negation(rangeLessEqual(b, a, 1)); }

RangeTruth rangeNotEqual(DoubleInterval a, DoubleInterval b) noexcept { return negation(rangeEqual(a, b, 1)); }

double toleratedAbove(double c, double scale) noexcept {
  if (!std::isfinite(c)) return c;
  // |a - c| <= 2e-6 * max(s, 1, |a|, |c|) with a > c gives a <= c + 2e-6 *
  // max(s, 1, |c|) or a <= c / (1 - 2e-6); twice the tolerance covers both
  // and the rounding of this sum.
  const double reach = 4e-6 * std::max({scale, 1.0, std::fabs(c)});
  return nextUp(nextUp(c + reach));
}

double toleratedBelow(double c, double scale) noexcept {
  if (!std::isfinite(c)) return c;
  return -toleratedAbove(-c, scale);
}

}  // namespace vorlan
