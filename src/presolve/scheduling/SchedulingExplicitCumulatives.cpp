// Capacity constraints whose tasks are written term by term: for every time
// t of a range, the sum of (start_k <= t and t < end_k), each term weighted
// by a coefficient or a product factor, is at most a capacity that is a
// constant or a constant array indexed by t. Each constraint becomes a
// capacity structure over a virtual collection of its own, position k of
// the sum standing for the task of term k.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/IndexExpressions.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"
#include "presolve/scheduling/SchedulingResourceChecks.h"

namespace vorlan {
namespace explicit_cumulatives_detail {

namespace sp = scheduling_patterns;

// rootPattern stores matched nodes under these slot numbers and detectExplicitCumulatives reads
// them back, so both sides must use the same constants. kTimeSlot is also read while matching, by
// the capacity's index filter.
inline constexpr std::uint32_t kTimeSlot = 2;
inline constexpr std::uint32_t kUsageSlot = 8;
inline constexpr std::uint32_t kRangeStartSlot = 9;
inline constexpr std::uint32_t kRangeEndSlot = 10;
inline constexpr std::uint32_t kCapacitySlot = 12;
inline constexpr std::uint32_t kComparisonSlot = 14;

// The nodes are copied from the captures. The vectors and termCount start empty and are filled by
// the helpers below. Entry k of starts, ends, strictEnds, durations and demands belongs to operand
// k of usageSum, so these lists must grow in step.
struct ExplicitUsageMatch {
  PNode root;
  PNode time;
  PNode horizonStart;
  PNode horizonEnd;
  PNode usageSum;
  PNode capacity;
  PNode capacityComparison;
  std::vector<PNode> starts;
  std::vector<bool> strictEnds;
  std::vector<PNode> ends;
  std::vector<std::int64_t> durations;
  std::vector<std::int64_t> demands;
  std::vector<std::pair<std::int64_t, std::int64_t>> capacitySteps;
  std::uint32_t termCount = 0;
};

// x <= y: leq (x, y) or geq (y, x); x < y: lt (x, y) or gt (y, x).
POrPattern notAbove(const PPatternPtr& x, const PPatternPtr& y) {
  return POrPattern(PAndPattern(sp::kinds({kind::kLeq}), PChildrenPattern(std::vector<PPatternPtr>{x, y})),
                    PAndPattern(sp::kinds({kind::kGeq}), PChildrenPattern(std::vector<PPatternPtr>{y, x})));
}
POrPattern below(const PPatternPtr& x, const PPatternPtr& y) {
  return POrPattern(PAndPattern(sp::kinds({kind::kLt}), PChildrenPattern(std::vector<PPatternPtr>{x, y})),
                    PAndPattern(sp::kinds({kind::kGt}), PChildrenPattern(std::vector<PPatternPtr>{y, x})));
}

POrPattern rootPattern() {
  const PPatternPtr t = copyPattern(sp::captured(sp::integerKinds({kind::kFunArg}), kTimeSlot));
  const POrPattern lo(sp::intDecision(), sp::intConstant());
  const PPatternPtr lower = copyPattern(lo);
  // An end may also be a one-operand sum, such as start + 5, whose constant part later serves as
  // the duration.
  const PPatternPtr upper = copyPattern(POrPattern(lo, PAndPattern(sp::integerKinds({kind::kSum}), PChildrenPattern(lo))));
  const POrPattern startsBefore = notAbove(lower, t);
  // Strict and non-strict ends both match; collectTermBounds records which one was seen because it
  // changes the duration by one.
  const POrPattern endsAfter(below(t, upper), notAbove(t, upper));
  const PAndPattern pair(sp::kinds({kind::kAnd, kind::kProduct}), PUnorderedChildrenPattern(startsBefore, endsAfter));
  // The outer product admits a weighted term such as 3 * (start <= t and t < end).
  // collectTermBounds has to look through this extra layer to reach the two comparisons.
  const POrPattern term(pair, sp::node(kind::kProduct, pair));
  const PPatternPtr usage = copyPattern(
      sp::captured(PAndPattern(sp::integerKinds({kind::kSum, kind::kScalarSum}), PAllChildrenPattern(copyPattern(term), 1)),
                   kUsageSlot));
  // The capacity: a constant, or a constant integer array indexed by t
  // among other indices of any shape.
  const PLambdaPatternWithMatcher otherIndex(
      [](PNode n, const PMatcherContext& m) { return !(n == m.capture(kTimeSlot)); });
  // The table must have t itself as an index. The filter for the other indices compares with the
  // captured time node, so that capture must be set before the filter runs.
  const AtPattern table(copyPattern(sp::integerKinds({kind::kConstArray, kind::kCompactArray})), nullptr,
                        copyPattern(otherIndex), {t});
  const PPatternPtr capacity = copyPattern(sp::captured(POrPattern(sp::intConstant(), table), kCapacitySlot));
  // The comparison node is captured as a whole since its kind tells buildExplicitCapacityProfile
  // whether the limit is strict.
  const PAndPattern comparison = sp::captured(
      POrPattern(PAndPattern(sp::kinds({kind::kLeq, kind::kLt}), PChildrenPattern(std::vector<PPatternPtr>{usage, capacity})),
                 PAndPattern(sp::kinds({kind::kGeq, kind::kGt}), PChildrenPattern(std::vector<PPatternPtr>{capacity, usage}))),
      kComparisonSlot);
  const PAndPattern function(sp::integerKinds({kind::kFunction}), PChildrenPattern(std::vector<PPatternPtr>{t, copyPattern(comparison)}));
  // The range start must be a constant because its value is read directly, while the end may be
  // any expression: only its upper bound is used.
  const PAndPattern range = sp::node(kind::kRange, sp::captured(sp::intConstant(), kRangeStartSlot),
                                     sp::captured(PTrueFilter(), kRangeEndSlot));
  const PAndPattern quantifier = sp::node(kind::kFunAnd, range, function);
  const PAndPattern cumulative(sp::kinds({kind::kFunCumulative}),
                               POrPattern(PChildrenPattern(range, function), PartialChildrenPattern(range, function, PTrueFilter())));
  // A universal quantifier is taken as a constraint or when its bounds force it to 1; the
  // cumulative form is taken only as a constraint.
  return POrPattern(sp::asConstraint(POrPattern(quantifier, cumulative)), sp::withIntBounds(quantifier, 1, 1));
}

// The bounds each term puts on t: its start below, its end above.
bool collectTermBounds(ExplicitUsageMatch& m) {
  m.termCount = m.usageSum.operandCount();
  for (std::uint32_t k = 0; k < m.termCount; ++k) {
    PNode op = m.usageSum.operand(k);
    // Steps inside a weighted term. A plain product of two comparisons has a comparison as first
    // operand and is therefore left alone.
    if (op.type() != kind::kAnd && op.operandCount() > 0 &&
        (op.operand(0).type() == kind::kAnd || op.operand(0).type() == kind::kProduct)) {
      op = op.operand(0);
    }
    for (const PNode c : op.operands()) {
      PNode x, y;
      const NodeKind ck = c.type();
      // Both orientations are reduced to "x before y", so t >= s and s <= t give the same pair.
      if (ck == kind::kLeq || ck == kind::kLt || ck == kind::kDoubleLeq || ck == kind::kDoubleLt) {
        x = c.operand(0);
        y = c.operand(1);
      } else if (ck == kind::kGeq || ck == kind::kGt || ck == kind::kDoubleGeq || ck == kind::kDoubleGt) {
        x = c.operand(1);
        y = c.operand(0);
      }
      // Another node kind leaves x empty, and the term cannot be read as bounds on t.
      if (x.isEmpty()) return false;
      // With t on the smaller side, the other side is the end. Otherwise x is the start, which
      // relies on the pattern having put t on the larger side.
      if (x == m.time) {
        m.ends.push_back(y);
        m.strictEnds.push_back(isStrictOrderKind(ck));
      } else {
        m.starts.push_back(x);
      }
    }
    // Stops once the lists fall behind the terms, since the later steps index starts and ends by
    // term number.
    if (m.starts.size() < k + 1 || m.ends.size() < k + 1) return false;
  }
  return m.starts.size() == m.termCount && m.ends.size() == m.termCount;
}

// Turns each end into a length counted to an exclusive end: t < s + 4 gives 4, while t <= s + 4
// gives 5.
bool computeTermDurations(ExplicitUsageMatch& m) {
  for (std::uint32_t k = 0; k < m.termCount; ++k) {
    const PNode s = m.starts[k];
    const PNode e = m.ends[k];
    std::int64_t d = 0;
    const NodeKind ek = e.type();
    // A decision variable as end fixes no length, so the base is 0.
    if (ek == kind::kBoolean || ek == kind::kInteger) {
      d = 0;
    } else if (ek == kind::kConstant) {
      if (e.subValueType() == subvalue::kFloat) return false;
      // Two constants give their difference, as 9 - 4 = 5; with a variable start the base stays 0.
      d = sp::isIntConstant(s) ? subIntValues(e.getIntValue(), s.getIntValue()) : 0;
    } else if (ek == kind::kSum) {
      // The sum has to be built on this term's own start node, or its constant would not be the
      // distance from start to end.
      if (e.subValueType() == subvalue::kFloat || e.operandCount() == 0 || !(e.operand(0) == s)) return false;
      d = e.getIntValue();
    } else {
      return false;
    }
    // Tested before the adjustment below, so that adding 1 cannot disguise a marker value.
    if (d == kIntPlusInfinity || d == kIntUndefined) return false;
    // An inclusive end also occupies the time point at the end itself.
    if (!m.strictEnds[k]) d = addInt64Saturated(d, 1);
    if (d < 0) return false;
    m.durations.push_back(d);
  }
  return true;
}

// The weight is the scalar coefficient times the constants of up to two product layers:
// coefficient 2 on a product with constant 3 gives 6. A plain conjunction in an unweighted sum
// counts as 1.
bool computeTermDemands(ExplicitUsageMatch& m) {
  const bool scalar = m.usageSum.type() == kind::kScalarSum;
  for (std::uint32_t k = 0; k < m.termCount; ++k) {
    std::int64_t demand = 1;
    if (scalar) {
      if (k >= m.usageSum.coefficientCount()) return false;
      demand = m.usageSum.getIntCoefficient(k);
    }
    const PNode op = m.usageSum.operand(k);
    if (op.type() == kind::kProduct) {
      demand = multiplyInt64Saturated(demand, op.getIntValue());
      if (op.operandCount() > 0 && op.operand(0).type() == kind::kProduct)
        demand = multiplyInt64Saturated(demand, op.operand(0).getIntValue());
    }
    // A demand is a quantity used while the task runs: never negative.
    if (demand < 0 || demand > std::numeric_limits<std::int64_t>::max() - 1) return false;
    m.demands.push_back(demand);
  }
  return true;
}

// Computes the capacity left for the tasks over the range from a up to b, after the constant part
// of the sum is taken out.
bool buildExplicitCapacityProfile(ExplicitUsageMatch& m) {
  const std::int64_t a = m.horizonStart.getIntValue();
  const DoubleInterval bounds = m.horizonEnd.getBounds();
  // An interval with lo above hi is empty and is read as an upper bound of -1.
  double upper = bounds.lo > bounds.hi ? -1.0 : bounds.hi;
  if (std::isnan(upper)) return false;
  // Converting a double outside the int64 range is undefined in C++, so this test must precede the
  // cast.
  if (!(upper > -numeric_detail::kTwoPow63 && upper < numeric_detail::kTwoPow63)) return false;
  const std::int64_t b = static_cast<std::int64_t>(std::trunc(upper));
  // Marker values and ranges holding no time point give no profile.
  if (b == kIntPlusInfinity || b == kIntUndefined || b == kIntMinusInfinity || a == kIntUndefined ||
      numeric_detail::isInfinity(a) || a >= b) {
    return false;
  }
  // The constant in the usage sum uses up capacity at every t: sum + 2 <= 10 leaves 8 for the
  // tasks.
  std::int64_t offset = m.usageSum.getIntValue();
  if (offset == kIntUndefined || numeric_detail::isInfinity(offset)) return false;
  // Over integers, sum + 2 < 10 equals sum + 3 <= 10, leaving 7.
  if (isStrictOrderKind(m.capacityComparison.type())) offset = addInt64Saturated(offset, 1);
  if (m.capacity.type() != kind::kConstant) {
    // For a table, the offset is handed to the helpers instead of being subtracted here. A missing
    // result drops the match.
    const std::optional<std::vector<std::int64_t>> values =
        evaluateCapacityArray(m.capacity, m.time, a, b, offset, PNode{});
    if (!values) return false;
    m.capacitySteps = capacityStepsOf(a, b, *values, offset);
    return true;
  }
  const std::int64_t c = subIntValues(m.capacity.getIntValue(), offset);
  if (c < 0 || c == kIntUndefined) return false;
  // Each step pairs a time with the capacity from there on. From b onwards the constraint no
  // longer applies, hence the largest value.
  m.capacitySteps = {{a, c}, {b, std::numeric_limits<std::int64_t>::max()}};
  return true;
}

}  // namespace explicit_cumulatives_detail

bool detectExplicitCumulatives(SchedulingDetectionContext& context) {
  namespace ec = explicit_cumulatives_detail;
  std::vector<ec::ExplicitUsageMatch> matches;
  {
    PMatcher matcher(*context.dag, context.typeCounts);
    matcher.addRule(ec::rootPattern(), [&matches](const PMatcherContext& m) {
      ec::ExplicitUsageMatch match;
      match.root = m.root;
      match.time = m.capture(ec::kTimeSlot);
      match.horizonStart = m.capture(ec::kRangeStartSlot);
      match.horizonEnd = m.capture(ec::kRangeEndSlot);
      match.usageSum = m.capture(ec::kUsageSlot);
      match.capacity = m.capture(ec::kCapacitySlot);
      match.capacityComparison = m.capture(ec::kComparisonSlot);
      matches.push_back(std::move(match));
    });
    matcher.matchAll();
  }
  for (ec::ExplicitUsageMatch& m : matches) {
    // The order matters: collectTermBounds sets termCount and the bounds that the next helpers
    // index. Nothing has been added to the context yet, so a rejected match leaves no trace there.
    if (!ec::collectTermBounds(m) || !ec::computeTermDurations(m) || !ec::computeTermDemands(m) ||
        !ec::buildExplicitCapacityProfile(m)) {
      continue;
    }
    // The number passed is the index this structure will have after the push_back at the end of
    // the loop body, so no other cumulative structure may be added in between.
    const int c = context.addVirtualCollection(int(context.cumulativeStructures.size()));
    const int g = int(context.collections[std::size_t(c)].group);
    for (std::uint32_t k = 0; k < m.termCount; ++k) {
      const PNode end = SchedulingDetectionContext::endNodeOf(m.starts[k], m.ends[k]);
      const int task = context.findOrAddTaskOfPair(m.starts[k], end);
      // Unlike a rejected match, a missing task ends the whole detection, and what was already
      // added stays in the context.
      if (task == -1) return false;
      const int binding = context.findOrAddBinding(g, task, int(k));
      context.groups[std::size_t(g)].bindings.push_back(binding);
    }
    CumulativeStructure s;
    s.collection = std::uint32_t(c);
    s.capacitySteps = m.capacitySteps;
    s.constraints = {m.root};
    s.horizonStart = m.horizonStart;
    s.horizonEnd = m.horizonEnd;
    // Read after the loop, when binding k stands for term k and lines up with durations and
    // demands.
    const std::vector<int>& bindings = context.groups[std::size_t(g)].bindings;
    for (std::size_t k = 0; k < bindings.size(); ++k) s.demands.push_back({bindings[k], m.durations[k], m.demands[k]});
    context.cumulativeStructures.push_back(std::move(s));
  }
  return true;
}

}  // namespace vorlan
