// Measures of a search direction of the augmented-Lagrangian solver: its
// squared length and its slope along the gradient, the slope accumulated
// with error-free transformations.
#pragma once

#include <vector>

namespace vorlan {

// A value carried as an unevaluated sum high + low with |low| at most half
// an ulp of high.
struct CompensatedValue {
  double high = 0.0;
  double low = 0.0;
};

struct DirectionRecord {
  std::vector<double> gradient;   // g
  std::vector<double> direction;  // p, of the same length as g
  double squaredNorm = 0.0;       // sum of p_i^2
  double slope = 0.0;             // sum of g_i p_i; +infinity when not finite
};

// The error-free sum of two doubles: a + b == result.high + result.low exactly.
CompensatedValue twoSum(double a, double b) noexcept;

// Fills squaredNorm (plain summation) and slope (each product g_i p_i added
// by twoSum with the rounding errors carried, then renormalised) and returns
// the slope as its pair; slope is +infinity, pair (+infinity, 0), when the
// result is NaN or infinite, and 0 for an empty record.
CompensatedValue updateDirectionMeasures(DirectionRecord& record) noexcept;

}  // namespace vorlan
