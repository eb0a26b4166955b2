// Restrictions of a value to a union of allowed windows: x is 3, or x lies
// in [10, 20), or x >= 50, written as an `or` whose operands each allow one
// window. The recognisers of SWithin.cpp find them on integer expressions,
// on intervals (the interval must fit in one of several time windows) and
// on the start, end or length of an interval, possibly only when a list or
// set holds a value, and condense each into one CPNodeWithinCt.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

// Pairs [lo, hi] in the value-space encoding; the empty range is [1, -1].
using SRangeList = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Sorted by (lo, hi), without empty ranges, overlapping ranges merged.
// Ranges that only touch ([1, 3] and [4, 5]) stay apart.
SRangeList normalizeRanges(SRangeList ranges);

// The normalised windows the operands of the `or` node allow for x, one
// per operand (a `not` of a `contains` is a guard and allows none): an
// equality with a constant, contains(range(a, b), x), a bound or an `and`
// of bounds (affineComparisonBound). A bound compared with an undefined
// constant allows nothing. False when an `eq` operand has no constant side,
// or when an operand's bound cannot be read (its value would leave the
// 64-bit integers): the windows would then be wider than the model's.
bool integerWindowsOf(PNode orNode, PNode x, SRangeList& windows);

// The (earliest start, latest end) windows of an interval the operands of
// the `or` node allow, `start` and `end` being the interval's start and end
// nodes: interval_contains(range(a, b), I) gives (a, b); an `and` of a
// lower bound of the start and an upper bound of the end gives both; a
// lone lower bound of the start gives (v, +inf), a lone upper bound of the
// end (-inf, v). Empty windows stay in the list. False when a bound cannot
// be read, when an `and` bound is undefined, or, unless `conditioned`, when
// a two-operand `or` holds two lone bounds.
bool intervalWindowsOf(PNode orNode, PNode start, PNode end, bool conditioned, SRangeList& windows);

// The value, or the interval, or its start, end or length, lies in one of
// the windows (or is one of the values) interned in the condenser.
class CPNodeWithinCt final : public SCondenser::CPNode {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::int32_t kind() const override { return kindCode(CPNodeKind::Generic); }
  // An integer expression or an attribute over the range list: an integer
  // within; the interval itself: an interval within; a value set: an
  // integer within over the values as single-value windows. Throws SError
  // when the engine refuses the constraint.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "within"; }

  // The condenser interval variable, kNone when the node bounds `expression`.
  std::uint32_t intervalVar = kNone;
  PNode expression;
  // Index of the condenser's integer array of allowed values, or kNone.
  std::uint32_t valueSet = kNone;
  // Index of the condenser's interval set of allowed windows, or kNone.
  std::uint32_t rangeList = kNone;
  // start, end or length: that attribute of the interval; any other kind:
  // the interval itself.
  NodeKind attributeKind = kind::kInterval;
  // The allowed values of a value set, copied from the condenser.
  std::vector<std::int64_t> values;
};

}  // namespace vorlan
