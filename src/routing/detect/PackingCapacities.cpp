// What limits the contents of a bin: knapsack constraints on the weighted
// load of a bin, collected over the whole graph and then sorted into the
// candidates by weight array, and bounds on the number of items of a bin.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/routing/RoutingPatterns.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_capacities_detail {

bool isUpperComparison(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// A double truncated toward zero to a signed 32-bit integer, saturated
// (NaN reads as the smallest value).
std::int32_t truncatedInt32(double x) {
  if (std::isnan(x)) return std::numeric_limits<std::int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

}  // namespace packing_capacities_detail

void PackingDetector::findCapacityConstraints() {
  using namespace packing_capacities_detail;
  capacityMatches_.clear();
  std::vector<CapacityMatch> loads;
  {
    std::vector<vorlan::CapacityMatch> found;
    PMatcher matcher(*dag_);
    addCapacityRule(matcher, found, 1);
    matcher.matchAll();
    for (const vorlan::CapacityMatch& m : found) loads.push_back({m.sum, m.list, m.weights, PNode{}});
  }
  for (const CapacityMatch& m : loads) {
    const PNode weights = m.weights;
    const bool nonNegative = weights.lower() <= weights.upper() && weights.lower() >= 0;
    if (!nonNegative) continue;
    for (const PNode p : parentsOf(m.load)) {
      if (!p.isConstraint() || !isUpperComparison(p.type()) || p.operandCount() != 2) continue;
      const PNode c = p.operand(1);
      if (c.type() != kind::kConstant || !(c.value() > 0)) continue;
      capacityMatches_.push_back({m.load, m.set, weights, c});
      break;
    }
  }
  capacityMatches_.insert(capacityMatches_.end(), assignmentCapacities_.begin(), assignmentCapacities_.end());
}

void PackingDetector::findCardinalityBounds() {
  using namespace packing_capacities_detail;
  struct Bound {
    PNode set;
    std::int32_t upper;
  };
  std::vector<Bound> bounds;
  {
    PMatcher matcher(*dag_);
    const PAndPattern rule(PTypePattern({kind::kCount}),
                           PChildrenPattern(PAndPattern(PTypePattern({kind::kSet}), PSubMatchFilter(1))));
    matcher.addRule(rule, [&bounds](const PMatcherContext& context) {
      const PNode k = context.root;
      const bool upperMarked = (k.restrictionMarks() & kMarkUpper) != 0 || (k.keepMarks() & kMarkUpper) != 0;
      if (!upperMarked || !(k.lower() <= k.upper())) return;
      bounds.push_back({context.capture(1), truncatedInt32(k.upper())});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const Bound& b : bounds) {
      if (!c.bins.contains(b.set) || static_cast<std::uint32_t>(b.upper) >= c.nbItems) continue;
      std::int32_t* present = c.maxCounts.find(b.set);
      if (present != nullptr && b.upper >= *present) continue;
      c.maxCounts.set(b.set, b.upper);
      c.unconstrainedItems.resetAll();
    }
  }
}

void PackingDetector::buildCapacities() {
  for (PackingCandidate& c : candidates_) {
    NodeOrderedMap<NodeOrderedMap<PackingCapacity::BinLimit>> groups;
    for (const CapacityMatch& m : capacityMatches_) {
      if (!c.bins.contains(m.set) || m.weights.nbValues() < c.nbItems) continue;
      NodeOrderedMap<PackingCapacity::BinLimit>& group = groups[m.weights];
      const PackingCapacity::BinLimit* present = group.find(m.set);
      if (present == nullptr || m.capacity.value() < present->capacity.value()) {
        group.set(m.set, {m.capacity, m.load});
      }
    }
    for (const auto& [weights, group] : groups) {
      double total = 0.0;
      for (std::uint32_t i = 0; i < c.nbItems; ++i) {
        const double w = weights.valueAt(i);
        if (!approxEqual(w, 0.0, 1e-6)) c.unconstrainedItems.reset(i);
        total += w;
      }
      for (const auto& [bin, limit] : group) {
        const double cap = limit.capacity.value();
        if (cap < total && !approxEqual(total, cap, 1e-6)) {
          c.capacities.push_back({weights, group, total});
          break;
        }
      }
    }
  }
}

}  // namespace vorlan
