#include "presolve/linearization/OrphanTaggedRangeReformulator.h"

#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool isDecisionKind(NodeKind type) {
  return type == kind::kBoolean || type == kind::kInteger || type == kind::kFloat || type == kind::kList ||
         type == kind::kSet || type == kind::kInterval;
}

// The bound itself when it is a decision; otherwise a new integer decision
// over its bounds rounded inward, tied to it by a constraint X = bound.
PNode keptBound(PDag& dag, PNode bound) {
  if (isDecisionKind(bound.type())) return bound;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  x.setBoundsRounded(bound.getBounds());
  if (x.isFailable()) x.setFailable(false);
  dag.setRestrictionMarks(x.index, 0);
  const PNode eq = dag.addNode(kind::kEq, subvalue::kBool);
  eq.addOperand(x);
  eq.addOperand(bound);
  dag.addConstraint(eq);
  return x;
}

}  // namespace

void OrphanTaggedRangeReformulator::run(LinearizationState& state) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PDag& graph = dag();
  std::vector<PNode> orphans;
  const std::uint32_t n = graph.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode range = graph.node(i);
    if (range.type() != kind::kRange || range.parentCount() != 0 || !range.isTagged()) continue;
    if (range.operandCount() < 2) continue;
    const PNode lower = keptBound(graph, range.operand(0));
    const PNode upper = keptBound(graph, range.operand(1));
    state.taggedRanges().addRange(range.modelIndex(), lower.index, upper.index);
    graph.clearFlag(range.index, PNodeFlag::Tagged);
    graph.setFlag(lower.index, PNodeFlag::Tagged);
    graph.setFlag(upper.index, PNodeFlag::Tagged);
    orphans.push_back(range);
  }
  if (orphans.empty()) return;
  // Whether every range could go is not checked: one that stays (say, a
  // constraint) is harmless, its record already names the kept bounds.
  PDagCleaner cleaner;
  cleaner.collectRemovable(graph, orphans);
  removeNodes(graph, cleaner.output());
}

}  // namespace vorlan
