// Small helpers shared by the downward propagation rules: reading a node's
// range, intersecting an operand's range with an interval, and passing an
// emptied range up as PropagationResult::Infeasible.
//
// Every rule reads an empty range as [1, -1] (PNode::getBounds does) and
// writes ranges only through the helpers below, so that a range that comes
// out empty is stored as [1, -1] and reported at once: the rule stops there
// and no later step reads the crossed pair as a real range.
//
// Header-only; called in the inner loops of the bound calculators.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

inline constexpr double kPropagationInfinity = std::numeric_limits<double>::infinity();

inline constexpr double kSmallestNormalDouble = std::numeric_limits<double>::min();
inline constexpr double kLargestDouble = std::numeric_limits<double>::max();

// The exact values a computation of the model may have had before it was
// rounded into r by `roundings` roundings of at most one unit in the last
// place each: each end moved out by one double more than that; a lower end
// below the smallest normal magnitude moved to minus that magnitude and an
// upper end to plus it (an underflow to 0 or to a subnormal comes from
// there); a lower end at +inf moved back to the largest finite double and an
// upper end at -inf to its negation (an overflow comes from there). The
// preimages of the downward rules start from it.
inline DoubleInterval beforeRounding(DoubleInterval r, int roundings = 1) noexcept {
  if (r.isEmpty()) return r;
  const auto lower = [roundings](double v) {
    if (v == kPropagationInfinity) return kLargestDouble;
    if (std::fabs(v) < kSmallestNormalDouble) return -kSmallestNormalDouble;
    for (int k = 0; k <= roundings; ++k) v = nextDown(v);
    return v;
  };
  return {lower(r.lo), -lower(-r.hi)};
}

// The rules' usual answer, for sources that name it at file scope with a
// using-declaration (which the sources of one unity-build file may repeat).
namespace propagation_results {
inline constexpr PropagationResult kConsistent = PropagationResult::Consistent;
}  // namespace propagation_results

constexpr bool failed(PropagationResult r) noexcept { return r == PropagationResult::Infeasible; }

// Infeasible when the node's stored range is empty.
inline PropagationResult resultOf(PNode node) noexcept {
  return node.getBounds().isEmpty() ? PropagationResult::Infeasible : PropagationResult::Consistent;
}

// An operand whose kind yields a scalar and whose sub value type is bool or
// int; every other operand is treated as a float.
inline bool isIntegerScalar(PNode node) {
  return nodeValueTypeOf(node.type()) == NodeValueType::Scalar && node.subValueType() != subvalue::kFloat;
}

// The range of operand x as a double-valued node reads it: an integer
// operand's infinities are the plain numbers -2^63 and 2^63 there.
inline DoubleInterval readAsDouble(PNode x) {
  return isIntegerScalar(x) ? integralReadAsDouble(x.getBounds()) : x.getBounds();
}

// lo == hi (exactly) on a non-empty range.
inline bool isFixed(DoubleInterval b) noexcept { return !b.isEmpty() && b.lo == b.hi; }
inline bool isFixed(PNode node) noexcept { return isFixed(node.getBounds()); }
inline bool isFixedTo(PNode node, double v) noexcept {
  const DoubleInterval b = node.getBounds();
  return isFixed(b) && b.lo == v;
}

// The integer interval of the node's range: (ceilToInt64(lo), floorToInt64(hi))
// with the infinities saturated, (1, -1) when empty.
inline Int64Interval intBounds(PNode node) noexcept { return toIntInterval(node.getBounds()); }

// (-inf, hi] and [lo, +inf).
inline DoubleInterval atMost(double hi) noexcept { return {-kPropagationInfinity, hi}; }
inline DoubleInterval atLeast(double lo) noexcept { return {lo, kPropagationInfinity}; }

// x ∩= I: I rounded inward to integers for a bool or int x, an empty I or an
// empty intersection leaving x at [1, -1]. Never widens x. Infeasible when x
// comes out empty.
inline PropagationResult narrowBounds(PNode x, DoubleInterval interval) {
  x.intersectBoundsTyped(interval);
  return resultOf(x);
}

// x ∩= I where I bounds x's value as a double-valued node reads it: an
// integral x keeps every value whose reading lies in I (its infinities
// read as -2^63 and 2^63, large integers as their nearest doubles).
inline PropagationResult narrowReadBounds(PNode x, DoubleInterval interval) {
  return narrowBounds(x, isIntegerScalar(x) ? integralValuesReadIn(interval) : interval);
}

// Whether `node` reads its scalar operands as doubles: a double-valued node
// other than a rounding one (those copy an integral operand), and a double
// comparison.
inline bool readsOperandsAsDoubles(PNode node) {
  using namespace kind;
  const NodeKind k = node.type();
  if (k == kDoubleEq || k == kDoubleNeq || k == kDoubleGeq || k == kDoubleGt || k == kDoubleLeq || k == kDoubleLt)
    return true;
  if (k == kDoubleFloor || k == kDoubleCeil || k == kDoubleRound) return false;
  return node.subValueType() == subvalue::kFloat;
}

// Operand x's range as `node` reads it, and x ∩= I for I in those terms.
inline DoubleInterval operandRange(PNode node, PNode x) {
  return readsOperandsAsDoubles(node) ? readAsDouble(x) : x.getBounds();
}
inline PropagationResult narrowOperand(PNode node, PNode x, DoubleInterval interval) {
  return readsOperandsAsDoubles(node) ? narrowReadBounds(x, interval) : narrowBounds(x, interval);
}

// x ∩= I for an integer interval in the saturated encoding (+-INT64_MAX as
// +-inf); crossed ends empty x.
inline PropagationResult narrowIntBounds(PNode x, Int64Interval interval) {
  x.intersectBounds(toFloatInterval(interval));
  return resultOf(x);
}

// Stores [1, -1] on the node; always Infeasible.
inline PropagationResult emptyBounds(PNode x) {
  x.intersectBounds(DoubleInterval::empty());
  return PropagationResult::Infeasible;
}

}  // namespace vorlan

// Evaluates `expr` (a PropagationResult) once and returns Infeasible from
// the enclosing rule when it is.
#define VORLAN_PROPAGATE_CHECK(expr)                                            \
  do {                                                                          \
    if (::vorlan::failed(expr)) return ::vorlan::PropagationResult::Infeasible; \
  } while (false)
