#include "routing/detect/CapacityReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"

namespace vorlan {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The model's a < b on doubles (lt takes the plain tolerance, no sum scale).
bool modelLess(double a, double b) { return a < b && !approxEqual(a, b, 1e-6); }

// The largest double s with modelLess(s, b), b finite: below b the test
// reads the window at max(1, |b|) (|s| <= |b| there), so it is monotone in
// s and the estimate b - 2e-6 max(1, |b|) lies a few steps from its edge.
// Past a few steps (b near the doubles' limits) the double before b, the
// loosest reading, is kept.
double largestModelBelow(double b) {
  const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  double s = b - 2e-6 * std::max(1.0, std::fabs(b));
  for (int step = 0; step < 64 && !modelLess(s, b); ++step) s = std::nextafter(s, -kInfinity);
  if (!modelLess(s, b)) return std::nextafter(b, -kInfinity);
  for (int step = 0; step < 64; ++step) {
    const double up = std::nextafter(s, kInfinity);
    if (!modelLess(up, b)) return s;
    s = up;
  }
  return std::nextafter(b, -kInfinity);
}

// The model's a <= b on doubles at the scale s: within 2e-6 max(1, s, |a|,
// |b|) above b too.
bool modelLessEqual(double a, double b, double s) { return a <= b || nearlyEqual(a, b, s); }

// The largest double t with modelLessEqual(t, b, s), b finite: above b the
// window grows with t, so the test is monotone, and the estimate
// max(b + 2e-6 max(1, s, |b|), b / (1 - 2e-6)) lies a few steps from its
// edge; past a few steps (b near the doubles' limits) the estimate is
// kept, rounded up.
double largestModelAtMost(double b, double s) {
  const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double scale = std::max({1.0, s, std::fabs(b)});
  double t = std::max(b + 2e-6 * scale, b > 0 ? b / (1 - 2e-6) : b);
  if (!std::isfinite(t)) return t;
  for (int step = 0; step < 64 && !modelLessEqual(t, b, s); ++step) t = std::nextafter(t, -kInfinity);
  for (int step = 0; step < 64; ++step) {
    const double up = std::nextafter(t, kInfinity);
    if (!modelLessEqual(up, b, s)) return t;
    t = up;
  }
  return t;
}

}  // namespace

double acceptedCapacity(NodeKind k, double bound, double offset, bool integralLoads, double factor) {
  const bool strict = k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
  const bool tolerant = k == kind::kDoubleLt || k == kind::kDoubleGt || k == kind::kDoubleLeq || k == kind::kDoubleGeq;
  const RoundingModeGuard upward(RoundingModeGuard::kUpward);
  // The bound on L + offset: the side's bound over the factor, rounded up
  // (exact when the factor is 1 or a power of two).
  const double scaled = factor == 1.0 ? bound : bound / factor;
  if (!strict && !tolerant) {
    // An integer <= (or >= written the other way round) is exact.
    const double c = scaled - offset;
    return integralLoads ? std::floor(c) : c;
  }
  if (!strict) {
    // A float <= also holds past its bound, within 2e-6 of the largest of
    // 1, the sums' constants and the sides: load <= 100.0 accepts
    // 24.9999076 + 30.0002728 + 25 + 20 (100.00018), which a capacity of
    // 100 refused (the routing engine then proved 268 where that route
    // gives 258). The scale is read at its widest, the offset and the
    // bound; the side's edge, over the factor, less the offset, rounded up
    // as below.
    const double edge = largestModelAtMost(bound, std::max(std::fabs(offset), std::fabs(bound)));
    double atFactor = edge;
    if (factor != 1.0) atFactor = std::nextafter(std::nextafter(edge / factor, kInfinity), kInfinity);
    const double c = std::nextafter(std::nextafter(atFactor - offset, kInfinity), kInfinity);
    return integralLoads ? std::floor(c) : c;
  }
  if (!tolerant) {
    // Exact: a side of integers below B is at most ceil(B) - 1.
    const double c = scaled - offset;
    if (integralLoads) return std::floor(c) == c ? c - 1 : std::floor(c);
    return std::nextafter(c, -kInfinity);
  }
  // The side's largest accepted value over the factor, less the offset;
  // the model rounds L + offset and its product by the factor to nearest,
  // each by half a step of its magnitude: two steps up of each division and
  // subtraction cover that.
  const double side = largestModelBelow(bound);
  double atFactor = side;
  if (factor != 1.0) atFactor = std::nextafter(std::nextafter(side / factor, kInfinity), kInfinity);
  const double c = std::nextafter(std::nextafter(atFactor - offset, kInfinity), kInfinity);
  if (!integralLoads) return c;
  // Integral loads are exact up to 2^53: the check is run on floor(c) and
  // the integers below it, as the model runs it (factor * (L + offset) to
  // nearest). A load on the window's edge is refused, 999998 under load <
  // 1e6 (the sides differ by exactly 2e-6 of the bound), where floor(c)
  // keeps it.
  const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double l = std::floor(c);
  for (const double candidate : {l, l - 1, l - 2}) {
    if (modelLess(factor * (candidate + offset), bound)) return candidate;
  }
  return l;
}

PNode unscaledSide(PNode side, double& factor) {
  factor = 1.0;
  if (side.type() != kind::kProduct || side.operandCount() != 1) return side;
  const double f = side.value();
  if (!(f > 0) || !std::isfinite(f)) return side;
  factor = f;
  return side.operand(0);
}

}  // namespace vorlan
