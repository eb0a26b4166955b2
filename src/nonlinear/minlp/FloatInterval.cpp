// Outward-rounded interval operations. Compiled with -frounding-math and
// -ffp-contract=off so that the negated forms stay as written.
#include "nonlinear/minlp/FloatInterval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RoundingModeGuard.h"

namespace vorlan {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rounded root of a lower end: exact for 0 and 1, otherwise one double
// below the root computed under the caller's upward rounding.
double lowerRoot(double lo) noexcept {
  const double r = std::sqrt(lo);
  return lo == 0.0 || lo == 1.0 ? r : nextDown(r);
}

double nanMax4(double a, double b, double c, double d) noexcept {
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return kNaN;
  return std::max(std::max(a, b), std::max(c, d));
}

}  // namespace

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

void FloatInterval::rootSquare(DoubleInterval& s, DoubleInterval y) noexcept { sqrtWithSign(s, y); }

void FloatInterval::sqrt(DoubleInterval& x) noexcept { x = {lowerRoot(x.lo), std::sqrt(x.hi)}; }

void FloatInterval::sqrtWithSign(DoubleInterval& s, DoubleInterval y) noexcept {
  if (y.lo >= 0) {
    s = {lowerRoot(s.lo), std::sqrt(s.hi)};
  } else if (y.hi <= 0) {
    s = {-std::sqrt(s.hi), -lowerRoot(s.lo)};
  } else {
    const double m = std::isnan(s.hi) || std::isnan(s.lo) ? kNaN : std::max(s.hi, -s.lo);
    const double r = std::sqrt(m);
    s = {-r, r};
  }
}

double compensatedSum3(double a, double b, double c) noexcept {
  const double s = a + b;
  const double t = (a - (s - (s - a))) + (b - (s - a));
  const double u = t + s;
  const double w = u + c;
  const double r = (t - (u - s)) + ((u - (w - (w - u))) + (c - (w - u))) + w;
  return std::isfinite(r) ? r : std::numeric_limits<double>::infinity();
}

double fpControlledAcos(double x) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::acos(x);
}

double fpControlledAsin(double x) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::asin(x);
}

double fpControlledAtan(double x) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::atan(x);
}

}  // namespace vorlan
