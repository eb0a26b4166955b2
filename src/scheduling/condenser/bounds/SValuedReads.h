// Whether a scalar node has a value in every solution of the model. A read
// that may fail (the first element of a list that may be empty, the member
// of a family holding a value no member may hold) is undefined in some
// solutions; condensing it, or binding it to the one value its bounds
// allow, is exact only when the model rules those solutions out.
#pragma once

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

inline bool isComparisonNodeKind(NodeKind k) noexcept {
  switch (k) {
    case kind::kEq:
    case kind::kNeq:
    case kind::kLeq:
    case kind::kGeq:
    case kind::kLt:
    case kind::kGt:
    case kind::kDoubleEq:
    case kind::kDoubleNeq:
    case kind::kDoubleLeq:
    case kind::kDoubleGeq:
    case kind::kDoubleLt:
    case kind::kDoubleGt:
      return true;
    default:
      return false;
  }
}

// True when the node cannot fail, is a constraint, or is read by a
// comparison posted as a constraint (a comparison of an undefined value is
// undefined, which no constraint accepts).
inline bool hasValueInEverySolution(PNode node) {
  if (!node.isFailable() || node.isConstraint()) return true;
  for (const PNode parent : node.parents()) {
    if (parent.isConstraint() && isComparisonNodeKind(parent.type())) return true;
  }
  return false;
}

}  // namespace vorlan
