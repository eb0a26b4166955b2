// The first two passes of the packing detector: every objective made a sum,
// so that the cost passes read any objective as a list of terms, and one
// candidate per partition or disjoint constraint over a family of sets.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/routing/RoutingPatterns.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_objectives_detail {

// Accepts a node that carries the objective mark; binds nothing.
class PObjectivePattern final : public PPattern {
public:
  bool match(const PNode& node, PMatcherContext&) const override { return node.isObjective(); }
  bool canOccur(const PDagTypeCounts&) const override { return true; }
};

}  // namespace packing_objectives_detail

void PackingDetector::wrapObjectives() {
  std::vector<PNode> objectives;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(PAndPattern(packing_objectives_detail::PObjectivePattern(), PSubMatchFilter(1)),
                    [&objectives](const PMatcherContext& context) { objectives.push_back(context.capture(1)); });
    matcher.matchAll();
  }
  for (const PNode n : objectives) {
    if (n.type() == kind::kScalarSum || n.type() == kind::kSum) continue;
    const PNode s = dag_->addNode(kind::kScalarSum, n.subValueType());
    replaceNode(n, s, kReplaceOnly);
    s.addOperand(n);
    s.addCoefficient(1.0);
    s.refreshFloatBounds();
    s.updateFailableByKind();
  }
}

void PackingDetector::findCandidates() {
  std::vector<PartitionMatch> matches;
  {
    PMatcher matcher(*dag_);
    addListPartitionRule(matcher, matches, 1, 0);
    addListPartitionRule(matcher, matches, 1, 1);
    matcher.matchAll();
  }
  const std::uint32_t limit = std::max(maxSize_, cmaMaxSize_);
  for (const PartitionMatch& m : matches) {
    if (m.family.isEmpty() || m.lists.size() < 2) continue;
    const std::uint32_t n = collectionDomainSize(m.lists.front());
    if (n > limit) continue;
    PackingCandidate candidate(n);
    candidate.family = m.family;
    for (const PNode bin : m.lists) candidate.bins.insert(bin);
    candidate.optionalItems = m.partition.type() == kind::kPartition ? 0 : 1;
    candidates_.push_back(std::move(candidate));
  }
}

}  // namespace vorlan
