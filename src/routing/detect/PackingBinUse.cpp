// How the objective prices the bins as such: the count of used bins (split
// out of the sum that counts them), a cost paid for each used bin, and a
// cost per item of a bin.
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/routing/RoutingPatterns.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"
#include "routing/detect/UsedCount.h"

namespace vorlan {

namespace packing_bin_use_detail {

// count(S) > 0, >= 1 or != 0 written either way round, S a set in slot 1.
POrPattern setUsedIndicator() { return routing_rules::countTest(routing_rules::collectionIn(1, 1)); }

// The set of which `node` alone is a used indicator, or the null node.
PNode usedIndicatorSet(const POrPattern& pattern, PNode node) {
  PMatcherContext context;
  context.root = node;
  if (!pattern.match(node, context)) return PNode{};
  return context.capture(1);
}

}  // namespace packing_bin_use_detail

void PackingDetector::findUsedBins() {
  std::vector<UsedIndicatorMatch> indicators;
  {
    std::vector<NbTrucksUsedMatch> found;
    PMatcher matcher(*dag_);
    addNbTrucksUsedRule(matcher, found, 1);
    matcher.matchAll();
    for (const NbTrucksUsedMatch& m : found) indicators.push_back({m.comparison, m.list});
  }
  indicators.insert(indicators.end(), assignmentUses_.begin(), assignmentUses_.end());
  for (PackingCandidate& c : candidates_) {
    const std::optional<PNode> used = extractUsedCount(c.bins, indicators);
    if (!used) {
      // Bins of one integer per item are read only with the uses counted.
      if (auto* os = c.assignment.empty() ? nullptr : trace(TraceChannel::Vrp, 2)) {
        *os << "Packing: no sum counts the uses of every bin of the " << c.nbItems
            << " items' integers: the integer assignment is declined" << std::endl;
      }
      continue;
    }
    c.usedBins = *used;
    const std::vector<std::uint32_t>& objectives = dag_->objectives();
    c.minimizesUsedBins = used->isObjective() && !objectives.empty() && objectives.front() == used->index &&
                          dag_->objectiveDirections().front() == 0;
  }
}

void PackingDetector::findOpeningCosts() {
  using namespace packing_bin_use_detail;
  const POrPattern indicator = setUsedIndicator();
  std::vector<PNode> sums;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PAnyChildrenPattern(indicator)),
                    [&sums](const PMatcherContext& context) { sums.push_back(context.root); });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const PNode r : sums) {
      if (r == c.usedBins) continue;
      for (std::uint32_t i = 0; i < r.operandCount(); ++i) {
        const PNode o = r.operand(i);
        const PNode s = usedIndicatorSet(indicator, o);
        if (s.isEmpty() || !c.bins.contains(s)) continue;
        c.costTerms[r].openingTerms.set(s, {o, s, 0.0});
      }
    }
  }
}

void PackingDetector::findCountCosts() {
  std::vector<CountTermsMatch> found;
  {
    PMatcher matcher(*dag_);
    addCountTermsRule(matcher, found, 1);
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const CountTermsMatch& m : found) {
      for (const CountTermsMatch::Item& item : m.items) {
        if (!c.bins.contains(item.list)) continue;
        c.costTerms[m.sum].countTerms.set(item.list, {item.count, item.list, item.coef});
      }
    }
  }
}

}  // namespace vorlan
