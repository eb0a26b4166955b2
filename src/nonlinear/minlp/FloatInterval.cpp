// Outward-rounded interval operations. Compiled with -frounding-math and
// -ffp-contract=off so that the negated forms stay as written.
#include "nonlinear/minlp/FloatInterval.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlan {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparisons with NaN are false, so std::max alone could drop one depending on argument order.
double nanMax4(double a, double b, double c, double d) noexcept {
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return kNaN;
  return std::max(std::max(a, b), std::max(c, d));
}

}  // namespace

// Expects upward rounding: negating a product that was rounded up gives a lower end rounded down.
// [-3, -2] becomes [4, 9], and [-3, 2] becomes [0, 9].
void FloatInterval::square(DoubleInterval& x) noexcept {
  const double lo = x.lo, hi = x.hi;
  if (lo >= 0) {
    x = {-((-lo) * lo), hi * hi};
  } else if (hi <= 0) {
    x = {-((-hi) * hi), lo * lo};
  } else {
    const double a = lo * lo, b = hi * hi;
    x = {0.0, std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b)};
  }
}

// [-1, 2] times [3, 4] gives hi = 8 and negLo = 4, hence [-4, 8]. A zero end against an infinite
// one makes both ends NaN, which multiplySafe() widens to infinite bounds.
void FloatInterval::multiply(DoubleInterval& a, DoubleInterval b) noexcept {
  const double hi = nanMax4(a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi);
  const double negLo = nanMax4((-a.lo) * b.lo, (-a.lo) * b.hi, (-a.hi) * b.lo, (-a.hi) * b.hi);
  a = {-negLo, hi};
}

void FloatInterval::multiplySafe(DoubleInterval& a, DoubleInterval b) noexcept {
  multiply(a, b);
  if (std::isnan(a.lo)) a.lo = -std::numeric_limits<double>::infinity();
  if (std::isnan(a.hi)) a.hi = std::numeric_limits<double>::infinity();
}

void FloatInterval::rootSquare(DoubleInterval& s, DoubleInterval y) noexcept {
  if (y.lo >= 0 || y.hi <= 0) {
    double lo = std::sqrt(s.lo);
    // The root was rounded up, so a lower end needs a step down; 0 and 1 have exact roots.
    if (s.lo != 0.0 && s.lo != 1.0) lo = nextDown(lo);
    const double hi = std::sqrt(s.hi);
    s = y.lo >= 0 ? DoubleInterval{lo, hi} : DoubleInterval{-hi, -lo};
    return;
  }
  // When y spans zero both signs remain possible, so s = [4, 9] gives [-3, 3].
  const double m = std::isnan(s.hi) || std::isnan(s.lo) ? kNaN : std::max(s.hi, -s.lo);
  const double r = std::sqrt(m);
  s = {-r, r};
}

}  // namespace vorlan
