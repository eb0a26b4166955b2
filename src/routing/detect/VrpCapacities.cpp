// Capacity dimensions of the routing candidates: a capacity constraint on
// the weighted load of each route, collected over the whole model, then
// attached to the candidates whose every route is bounded by the same
// weights.
#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kSlotLoadSum = 0;
constexpr std::uint32_t kSlotLoadList = 1;
constexpr std::uint32_t kSlotElement = 2;
constexpr std::uint32_t kSlotWeights = 3;

PAndPattern intFunArg(std::uint32_t slot) {
  return PAndPattern(PTypePattern({kind::kFunArg}), PSubValueTypePattern({subvalue::kInt, subvalue::kBool}))
      .withSubMatch(slot);
}

// fun_sum(x, v => w[v]) with w a constant array.
PAndPattern weightSumRule() {
  const PAndPattern read = PAndPattern(
      PTypePattern({kind::kAt}),
      PChildrenPattern(PAndPattern(PTypePattern({kind::kConstArray})).withSubMatch(kSlotWeights), PSubMatchFilter(kSlotElement)));
  const PAndPattern function = PAndPattern(PTypePattern({kind::kFunction}), PChildrenPattern(intFunArg(kSlotElement), read));
  return PAndPattern(PTypePattern({kind::kFunSum}),
                     PChildrenPattern(PAndPattern(PTypePattern({kind::kList})).withSubMatch(kSlotLoadList), function))
      .withSubMatch(kSlotLoadSum);
}

bool isUpperBoundComparison(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

}  // namespace

void VrpDetector::findSumCapacities() {
  capacityBounds_.clear();
  struct WeightSum {
    PNode sum, list, weights;
  };
  std::vector<WeightSum> sums;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(weightSumRule(), [&sums](const PMatcherContext& context) {
      sums.push_back({context.capture(kSlotLoadSum), context.capture(kSlotLoadList), context.capture(kSlotWeights)});
    });
    matcher.matchAll();
  }
  for (const WeightSum& s : sums) {
    // Weights that may be negative would let a load shrink along the route.
    const bool nonNegative = s.weights.upper() < s.weights.lower() || s.weights.lower() >= 0;
    if (!nonNegative) continue;
    std::vector<PNode> parents;
    for (const PNode p : s.sum.parents()) parents.push_back(p);
    for (const PNode p : parents) {
      if (!p.isConstraint() || !isUpperBoundComparison(p.type()) || p.operandCount() != 2) continue;
      if (p.operand(0) != s.sum) continue;
      const PNode bound = p.operand(1);
      if (bound.type() != kind::kConstant || !(bound.value() > 0)) continue;
      capacityBounds_.push_back({s.list, bound.value(), s.weights});
      break;
    }
  }
}

void VrpDetector::attachCapacities(std::uint32_t runningLoad) {
  for (VrpCandidate& candidate : candidates_) {
    if (candidate.status == VrpCandidate::kClosedTour) continue;
    NodeOrderedMap<NodeOrderedMap<double>> byWeights;
    for (const CapacityBound& b : capacityBounds_) {
      if (b.weights.nbValues() < candidate.nbElements || !candidate.lists.contains(b.list)) continue;
      NodeOrderedMap<double>& perList = byWeights[b.weights];
      if (const double* present = perList.find(b.list)) {
        if (b.capacity < *present) perList.set(b.list, b.capacity);
      } else {
        perList.set(b.list, b.capacity);
      }
    }
    std::vector<CapacityDimension>& target =
        runningLoad == 0 ? candidate.capacityDimensions : candidate.runningLoadCapacityDimensions;
    for (const auto& [weights, perList] : byWeights) {
      if (perList.size() >= candidate.lists.size()) target.push_back({weights, perList});
    }
  }
}

}  // namespace vorlan
