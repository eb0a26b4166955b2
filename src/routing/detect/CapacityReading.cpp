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

double acceptedCapacity(NodeKind k, double bound, double offset, bool integralLoads) {
  const bool strict = k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
  const bool tolerant = k == kind::kDoubleLt || k == kind::kDoubleGt;
  const RoundingModeGuard upward(RoundingModeGuard::kUpward);
  if (!strict) {
    // An integer <= is exact; a float <= also holds a little past its
    // bound, which the engines' own tolerance on a capacity reads.
    const double c = bound - offset;
    return integralLoads && k == kind::kLeq ? std::floor(c) : c;
  }
  if (!tolerant) {
    // Exact: a side of integers below B is at most ceil(B) - 1.
    const double c = bound - offset;
    if (integralLoads) return std::floor(c) == c ? c - 1 : std::floor(c);
    return std::nextafter(c, -kInfinity);
  }
  // The side's largest accepted value, less the offset; the model rounds
  // L + offset to nearest, which moves it by half a step of the larger
  // magnitude: two steps up cover that and this subtraction.
  const double side = largestModelBelow(bound);
  const double c = std::nextafter(std::nextafter(side - offset, kInfinity), kInfinity);
  if (!integralLoads) return c;
  // Integral loads are exact up to 2^53: the check is run on floor(c) and
  // the integer below it, as the model runs it (L + offset to nearest). A
  // load on the window's edge is refused, 999998 under load < 1e6 (the
  // sides differ by exactly 2e-6 of the bound), where floor(c) keeps it.
  const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double l = std::floor(c);
  for (const double candidate : {l, l - 1, l - 2}) {
    if (modelLess(candidate + offset, bound)) return candidate;
  }
  return l;
}

}  // namespace vorlan
