/*
 * Computes a direction's squared length and compensated slope in one loop, with twoSum recovering
 * what each addition rounds away.
 */
#include "nonlinear/linalg/DirectionMeasures.h"

#include <cmath>
#include <limits>

namespace vorlan {

CompensatedValue twoSum(double a, double b) noexcept {
  const double sum = a + b;
  const double bPart = sum - a;
  const double aPart = sum - bPart;
  // With a = 1e16 and b = 1 the sum stays 1e16, bPart is 0, and the lost 1 comes back as the low
  // part.
  return {sum, (a - aPart) + (b - bPart)};
}

CompensatedValue updateDirectionMeasures(DirectionRecord& record) noexcept {
  const std::size_t n = record.direction.size();
  double squaredNorm = 0.0;
  double sum = 0.0;
  double error = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = record.direction[i];
    squaredNorm += p * p;
    // Only the additions are compensated; the product itself is rounded. gradient must be at least
    // as long as direction.
    const CompensatedValue step = twoSum(sum, record.gradient[i] * p);
    sum = step.high;
    error += step.low;
  }
  record.squaredNorm = squaredNorm;
  CompensatedValue slope = twoSum(sum, error);
  // NaN and minus infinity also become plus infinity, so a slope that overflowed downwards cannot
  // pass for a descent direction.
  if (!std::isfinite(slope.high)) slope = {std::numeric_limits<double>::infinity(), 0.0};
  record.slope = slope.high;
  return slope;
}

}  // namespace vorlan
