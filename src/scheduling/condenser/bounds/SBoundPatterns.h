// Bounds stated by comparing a quantity with integer constants, and the
// presence conditions under which such bounds are often stated.
//
// A bound comparison compares an attribute (a start, an end, a length, a
// difference of time points...) or a one-operand integer sum of it with a
// boolean or integer constant, or asks whether a constant range holds it.
// comparisonBoundRange reads the integer range such a comparison allows
// for the attribute.
//
// A presence condition is a presence literal (the presence of an interval,
// a list or set containing a constant, a collection family containing a
// constant) or an `and` of one or two of them; presenceLiteralsOf turns it
// into literals of the condenser's logical network.
#pragma once

#include <cstdint>
#include <utility>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

// --- Bound comparisons ---

// A comparison bounding what `x` matches by constants. XS is x itself or an
// integer `sum` whose only operand matches x; c, a and b are constants of
// value type boolean or integer. The alternatives, tried in this order:
// contains(range(a, b), XS); eq or double_eq over (XS, c) or (c, XS);
// XS >= c (geq, double_geq over (XS, c); leq, double_leq over (c, XS));
// XS <= c (leq, double_leq over (XS, c); geq, double_geq over (c, XS));
// XS > c (gt, double_gt over (XS, c); lt, double_lt over (c, XS));
// XS < c (lt, double_lt over (XS, c); gt, double_gt over (c, XS)).
// Captures are those of x.
POrPattern boundComparisonPattern(const PPatternPtr& x);
template <PatternClass X>
POrPattern boundComparisonPattern(const X& x) {
  return boundComparisonPattern(copyPattern(x));
}

// The range a bound comparison allows for its attribute, and the attribute.
struct ComparisonBound {
  Int64Interval range = Int64Interval::empty();
  // The bounded node: the compared side, or the only operand of a
  // one-operand integer sum compared; null for a node of no known form.
  PNode attribute;
};

// The range of the attribute of `comparison` (a node matched by
// boundComparisonPattern):
// - contains(range(a, b), side): [a, b - 1];
// - otherwise the constant side is the second operand when it is a boolean
//   or integer constant, else the first; its value c is the truncated
//   constant (NaN reads as INT64_MIN). eq gives [c, c]; an upper bound
//   (side <= c, side < c) [INT64_MIN + 1, c - s], a lower bound [c + s,
//   INT64_MAX], with s = 1 for a strict comparison; an end beyond the
//   integer range empties it.
// A compared sum or scalar_sum of boolean or integer value has its constant
// part k taken off (the range is shifted by -k); the attribute of a
// one-operand sum is its operand. With `clipToAttribute` the range is then
// intersected with the attribute's own bounds, rounded inward. A sum that is
// its own attribute (a scalar_sum, a sum of several operands) thus gets the
// range of its value without the constant part, and its bounds, which
// include that constant, are shifted by -k as well before they narrow it.
// An empty range is always [1, -1].
ComparisonBound comparisonBoundRange(PNode comparison, bool clipToAttribute = true);

// r with k added to both ends by saturating addition; an empty range, or
// one whose shifted ends cross, is [1, -1].
Int64Interval shiftRange(Int64Interval r, std::int64_t k) noexcept;

// --- Presence conditions ---

// A presence literal: `presence` of an interval-valued node, `contains` of a
// list or set and a boolean or integer constant, or `family_contains` of a
// collection family and such a constant.
PAndPattern presenceLiteralPattern();
// A presence literal, an `and` of exactly one presence literal, or an `and`
// of exactly two, tried in this order.
POrPattern presenceConditionPattern();

// The literals of a presence condition: the first two operands of an `and`,
// else the condition itself, each through SCondenser::literalOf. A missing
// literal (the second of a single literal, both of a null node) has a null
// node.
std::pair<SCondenser::Literal, SCondenser::Literal> presenceLiteralsOf(PNode condition);

}  // namespace vorlan
