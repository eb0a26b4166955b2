// Scalar helpers over the two value encodings of the presolve: doubles,
// where NaN means undefined and an interval with lo > hi is empty (written
// [1, -1]), and value-space integers, where INT64_MAX stands for +inf,
// -INT64_MAX for -inf and INT64_MIN for undefined. The converter, the bound
// calculators, scheduling and the domain texts share them, so their results
// must not change with the caller.
//
// Members of this family that live lower down keep their names there:
//   floorToInt64Checked(x)      presolve/Interval.h
//   int64ToDouble(v)            core/NumericHelpers.h
//   pointInterval(x)            pointDoubleInterval, presolve/Interval.h
//   saturatedMultiply(a, b)     multiplyInt64Saturated, core/NumericHelpers.h
//   addWithInfinities(a, b)     addIntValues, core/NumericHelpers.h (finite
//                               sums saturate instead of wrapping around)
//   saturatedMin, saturatedMax  presolve/SaturatedHelpers.h
//   doubleRangeToString(lo, hi) doubleIntervalText, presolve/Interval.h
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "presolve/Interval.h"

namespace vorlan {

// NaN when a or b is NaN, else the larger; b when neither is larger.
inline double nanMax(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

// NaN when a or b is NaN, else the smaller; b when neither is smaller, so
// nanMin(-0.0, 0.0) is 0.0.
inline double nanMin(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}

// The 8 bytes of a value slot that holds a double, read as that double.
constexpr double int64BitsAsDouble(std::int64_t stored) noexcept { return std::bit_cast<double>(stored); }

// lo, "..", hi in decimal, or lo alone when both ends are equal. The codes
// are printed as the numbers they are.
std::string intRangeToString(Int64Interval range);

}  // namespace vorlan
