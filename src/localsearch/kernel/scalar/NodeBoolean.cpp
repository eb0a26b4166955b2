/*
 * Adds one shared predicate, NaN or 0 or 1 on the tentative value, to the value node's consistency
 * test and to its dump.
 */
#include "localsearch/kernel/scalar/NodeBoolean.h"

#include <cmath>
#include <ostream>

#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

// NaN needs its own test, because it compares unequal to everything; -0 passes as 0.
bool NodeBoolean::isBooleanValue(double x) noexcept { return std::isnan(x) || x == 0 || x == 1; }

bool NodeBoolean::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  return NodeValue<long long>::isCorrectlyCommitted(dag, node) && isBooleanValue(dag.tValue(node));
}

void NodeBoolean::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<long long>::writeDump(dag, node, os);
  os << "tValueIsBoolean=" << (isBooleanValue(dag.tValue(node)) ? 1 : 0) << "\n";
}

}  // namespace vorlan
