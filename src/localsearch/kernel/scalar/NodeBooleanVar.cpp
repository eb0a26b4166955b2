/*
 * Makes the node a source of evaluation: init settles the value pair from the bounds or the
 * committed value, and computeTValue then hands the tentative value back. A decision search coming
 * down from other nodes ends in the finders here, which return the node itself and use no random
 * state.
 */
#include "localsearch/kernel/scalar/NodeBooleanVar.h"

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

void NodeBooleanVar::checkChildren(const Dag& dag, NodeIndex node) const { checkNoChildren(dag, node); }

// An undefined value fails here although the boolean test lets a NaN tentative value pass, since
// both bound comparisons are false for NaN.
bool NodeBooleanVar::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  const double v = dag.value(node);
  return NodeBoolean::isCorrectlyCommitted(dag, node) && dag.kernel().minBound[node] <= v &&
         v <= dag.kernel().maxBound[node];
}

void NodeBooleanVar::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

bool NodeBooleanVar::findDecreasingDecision(Dag& dag, std::uint32_t&, NodeIndex& decision, NodeIndex node) {
  if (dag.isDirty(node) || dag.value(node) == 0) return false;
  decision = node;
  return true;
}

bool NodeBooleanVar::findIncreasingDecision(Dag& dag, std::uint32_t&, NodeIndex& decision, NodeIndex node) {
  if (dag.isDirty(node) || dag.value(node) == 1) return false;
  decision = node;
  return true;
}

bool NodeBooleanVar::findChangingDecision(Dag& dag, std::uint32_t&, NodeIndex& decision, NodeIndex node) {
  if (dag.isDirty(node)) return false;
  decision = node;
  return true;
}

void NodeBooleanVar::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeBooleanVar::init(Dag& dag, NodeIndex node) {
  ValuePair& pair = dag.values(node);
  const double lo = dag.kernel().minBound[node];
  // Bounds [1, 1] replace whatever value was set before by the pair 1, 1.
  if (lo == dag.kernel().maxBound[node]) {
    pair = ValuePair{lo, lo};
  } else {
    pair.tValue = pair.value;
  }
}

double NodeBooleanVar::computeTValue(Dag& dag, NodeIndex node) { return dag.tValue(node); }

}  // namespace vorlan
