// The comparisons of the local search's comparison nodes.
//
// The tolerant double comparisons eq, leq and geq accept a difference of
// 2e-6 relative to max(1, scale, |a|, |b|) (nearlyEqual): the scale lifts the
// floor of the tolerance to the constant term of a sum operand, which has
// rounded at that magnitude even when the two values are small. neq, lt and
// gt take approxEqual(a, b, 1e-6) without a scale. The model evaluator makes
// the same split, and the final check of a solve re-evaluates the model, so
// both must agree on every comparison.
//
// The integer comparisons read both values as int64 codes, truncated toward
// zero and saturated (toInt64Saturated): 2.7 equals 2, and every value at
// or beyond 2^63 equals +infinity.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// The floor of the relative tolerance of a comparison node: for eq, geq,
// gt, leq, lt and their double versions, the largest of 1 and the magnitude
// terms of the first two children, a term being |constant| of a non-boolean
// constant child or of the constant term of a sum or scalar_sum child, and 1
// for any other child. 1 for every other kind, neq and double_neq included.
// Reads only the model's kinds, children, value types and extra words.
double comparisonScale(const KernelDag& dag, NodeIndex node);

// The comparisons that order their operands: eq, geq, gt, leq, lt and their
// double forms; neq is not one of them.
bool isOrderingComparison(NodeKind k) noexcept;

// toInt64Saturated without the call that rounds: on the range where the
// cast is defined it truncates toward zero, as trunc does, and beyond it
// both saturate alike.
inline std::int64_t truncatedInt64(double x) noexcept {
  if (std::isnan(x)) return kIntUndefined;
  if (x >= numeric_detail::kTwoPow63) return kIntPlusInfinity;
  if (x <= -numeric_detail::kTwoPow63) return kIntMinusInfinity;
  return static_cast<std::int64_t>(x);
}

// False when either value is NaN.
inline bool integerEquals(double a, double b) noexcept {
  if (a == b) return true;  // the same number has the same code
  const std::int64_t x = truncatedInt64(a);
  const std::int64_t y = truncatedInt64(b);
  return x != kIntUndefined && y != kIntUndefined && x == y;
}

// True when either value is NaN.
inline bool integerDiffers(double a, double b) noexcept {
  if (a == b) return false;
  const std::int64_t x = truncatedInt64(a);
  const std::int64_t y = truncatedInt64(b);
  return x == kIntUndefined || y == kIntUndefined || x != y;
}

// False when either value is NaN.
inline bool integerAtLeast(double a, double b) noexcept {
  if (a >= b) return true;  // truncation and saturation keep the order
  const std::int64_t x = truncatedInt64(a);
  const std::int64_t y = truncatedInt64(b);
  return x != kIntUndefined && y != kIntUndefined && x >= y;
}

}  // namespace vorlan
