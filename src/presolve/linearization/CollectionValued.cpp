#include "presolve/linearization/CollectionValued.h"

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

bool isCollectionValued(PNode node) {
  // A chain of sorts is walked, not recursed into.
  while (node.type() == kind::kSort) {
    if (node.operandCount() == 0) return false;
    node = node.operand(0);
  }
  const NodeValueType v = nodeValueTypeOf(node.type());
  return v == NodeValueType::List || v == NodeValueType::Set || v == NodeValueType::Interval;
}

}  // namespace vorlan
