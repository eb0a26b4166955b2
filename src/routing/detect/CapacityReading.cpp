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

}  // namespace

double acceptedCapacity(NodeKind k, double bound, double offset, bool integralLoads, double factor) {
  const bool strict = k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
  const bool tolerant = k == kind::kDoubleLt || k == kind::kDoubleGt;
  const RoundingModeGuard upward(RoundingModeGuard::kUpward);
  // The bound on L + offset: the side's bound over the factor, rounded up
  // (exact when the factor is 1 or a power of two).
  const double scaled = factor == 1.0 ? bound : bound / factor;
  if (!strict) {
    // An integer <= (or >= written the other way round) is exact; a float
    // <= also holds a little past its bound, which the engines' own
    // tolerance on a capacity reads.
    const double c = scaled - offset;
    return integralLoads && (k == kind::kLeq || k == kind::kGeq) ? std::floor(c) : c;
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
