/*
 * Handles a decision node whose value is not derived from children: the tentative value already
 * stored in the Dag is its own result. Loading clamps into the kernel's bounds, and the commit
 * check later tests the committed value against those same bounds.
 */
#include "localsearch/kernel/scalar/NodeValueVariable.h"

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

namespace {
constexpr double kVariableBoundTolerance = 1e-6;
}  // namespace

void NodeValueVariable::checkChildren(const Dag&, NodeIndex) const {}

bool NodeValueVariable::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (!NodeValue<double>::isCorrectlyCommitted(dag, node)) return false;
  const double v = dag.value(node);
  const double lo = dag.kernel().minBound[node];
  const double hi = dag.kernel().maxBound[node];
  return (v >= lo || approxEqual(v, lo, kVariableBoundTolerance)) && (v <= hi || approxEqual(v, hi, kVariableBoundTolerance));
}

void NodeValueVariable::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeValueVariable::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeValueVariable::init(Dag& dag, NodeIndex node) {
  ValuePair& pair = dag.values(node);
  // Both comparisons are false for NaN, which is how it passes through. With bounds [0, 10], 12
  // becomes 10 and -3 becomes 0.
  if (dag.kernel().minBound[node] > pair.value) pair.value = dag.kernel().minBound[node];
  if (pair.value > dag.kernel().maxBound[node]) pair.value = dag.kernel().maxBound[node];
  pair.tValue = pair.value;
}

double NodeValueVariable::computeTValue(Dag& dag, NodeIndex node) { return dag.tValue(node); }

}  // namespace vorlan
