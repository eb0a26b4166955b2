// The interval union pass of the scheduling detection: constraints that keep
// a non-negative integer expression (typically a task's start) within a
// union of intervals and points,
//   or(s <= 5, and(s >= 10, s <= 12), s == 20),
// each operand of the or bounding the expression from below, from above,
// from both sides, or fixing it to a constant. Each is recorded with the
// indicator of the allowed values over 0 .. the expression's upper bound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffineBoundPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace interval_union_detail {

namespace sp = scheduling_patterns;

inline constexpr std::uint32_t kExpressionSlot = 1;
inline constexpr std::uint32_t kConstraintSlot = 2;

struct IntervalUnionMatch {
  PNode expression;
  PNode constraint;
  ValueSetState indicator;
  std::vector<std::pair<std::int64_t, std::int64_t>> intervals;
};

bool isBoolOrInt(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

// The expression a union may restrict: a scalar bool or int node that is no
// constant (nor an operator reduced to its constant part) and cannot be
// negative.
bool restrictable(const PNode& node) {
  const NodeKind k = node.type();
  if (k > kMaxNodeKind || nodeValueTypeOf(k) != NodeValueType::Scalar || !isBoolOrInt(node)) return false;
  if (k == kind::kConstant) return false;
  if ((k == kind::kSum || k == kind::kScalarSum || k == kind::kProduct) && node.operandCount() == 0) return false;
  const DoubleInterval b = node.getBounds();
  return b.isEmpty() || b.lo >= 0;
}

using RestrictablePattern = PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>;

PAndPattern unionPattern() {
  const RestrictablePattern candidate(&restrictable);
  const PAndPattern x(candidate, PSubMatchFilter(kExpressionSlot));
  const IntLowerBoundsAffinePattern lowerBound(x);
  const IntUpperBoundsAffinePattern upperBound(x);
  const PAndPattern lower(lowerBound);
  const PAndPattern upper(upperBound);
  const PAndPattern equality(PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                             POrPattern(PChildrenPattern(x, typeIntConstant), PChildrenPattern(typeIntConstant, x)));
  const PAndPattern alternative(POrPattern(PAndPattern(typeAnd, PChildrenPattern(lower)),
                                           PAndPattern(typeAnd, PChildrenPattern(upper)), lower, upper,
                                           PAndPattern(typeAnd, PUnorderedChildrenPattern(lower, upper)), equality));
  const PAndPattern disjunction(typeOr, PAllChildrenPattern(std::make_shared<const PAndPattern>(alternative), 1));
  return PAndPattern(sp::holds(disjunction), PSubMatchFilter(kConstraintSlot));
}

// The integer upper bound of x, saturated; -1 for empty bounds, nullopt
// for NaN.
std::optional<std::int64_t> upperBoundOf(PNode x) {
  const DoubleInterval b = x.getBounds();
  if (b.isEmpty()) return std::int64_t{-1};
  if (std::isnan(b.hi)) return std::nullopt;
  return toIntInterval(b).hi;
}

// The interval each disjunct allows; false when a disjunct is neither an
// equality with a constant nor made of recognised bounds, or when no
// disjunct allows anything.
bool collectDisjunctIntervals(IntervalUnionMatch& match) {
  const PNode x = match.expression;
  const std::int64_t top = toIntInterval(x.getBounds()).hi;
  for (const PNode d : match.constraint.operands()) {
    const NodeKind k = d.type();
    if (k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq) {
      const PNode other = d.operand(0) == x ? d.operand(1) : d.operand(0);
      const double v = std::trunc(other.value());
      const std::int64_t c = toInt64Saturated(v);
      match.intervals.emplace_back(c, c);
      continue;
    }
    std::vector<PNode> bounds;
    if (k == kind::kAnd) {
      bounds.assign(d.operands().begin(), d.operands().end());
    } else {
      bounds.push_back(d);
    }
    std::int64_t lo = 0;
    std::int64_t hi = top;
    for (const PNode b : bounds) {
      std::int64_t bound = 0;
      if (affineComparisonBound(b, true, x, bound)) {
        lo = bound;
      } else if (affineComparisonBound(b, false, x, bound)) {
        hi = bound;
      } else {
        return false;
      }
    }
    if (lo < 1) lo = 0;
    if (hi > top) hi = top;
    if (lo <= hi) match.intervals.emplace_back(lo, hi);
  }
  return !match.intervals.empty();
}

// The indicator of the merged intervals over 0 .. the upper bound of x.
void buildIndicator(IntervalUnionMatch& match) {
  std::vector<std::pair<std::int64_t, std::int64_t>> sorted = match.intervals;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto& [a, b] : sorted) {
    if (!merged.empty() && a <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, b);
    } else {
      merged.emplace_back(a, b);
    }
  }
  std::erase_if(merged, [](const auto& r) { return r.second < 0; });
  std::int64_t prev = -1;
  for (const auto& [a, b] : merged) {
    if (a > prev + 1) match.indicator.appendStep(subIntValues(subIntValues(a, prev), 1), 0);
    match.indicator.appendStep(addIntValues(subIntValues(b, a), 1), 1);
    prev = b;
  }
  const std::optional<std::int64_t> u = upperBoundOf(match.expression);
  if (u && prev < *u) match.indicator.appendStep(subIntValues(*u, prev), 0);
}

}  // namespace interval_union_detail

void detectIntervalUnions(SchedulingDetectionContext& context) {
  namespace iu = interval_union_detail;
  std::vector<iu::IntervalUnionMatch> matches;
  PMatcher matcher(*context.dag, context.typeCounts);
  matcher.addRule(iu::unionPattern(), [&matches](const PMatcherContext& m) {
    matches.push_back({m.capture(iu::kExpressionSlot), m.capture(iu::kConstraintSlot), ValueSetState{}, {}});
  });
  matcher.matchAll();
  for (iu::IntervalUnionMatch& match : matches) {
    if (match.constraint.operandCount() == 0) continue;
    if (!iu::collectDisjunctIntervals(match)) continue;
    iu::buildIndicator(match);
    context.intervalUnions.push_back({match.constraint, match.expression, std::move(match.indicator)});
  }
}

}  // namespace vorlan
