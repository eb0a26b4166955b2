/*
 * Derives the tolerance floor of a comparison node from the constants held by its first two
 * children, after a filter on the node's kind that gives 1 to all but the ordering comparisons.
 */
#include "localsearch/kernel/scalar/Comparisons.h"

#include <algorithm>
#include <cmath>

#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

double magnitudeTerm(const KernelDag& dag, NodeIndex child) {
  const NodeKind k = dag.kind[child];
  const bool numericConstant = k == kind::kConstant && dag.valueType[child] != KernelDag::kBooleanType;
  // An integral constant term counts as the number it stands for: its
  // infinities as +-2^63.
  if (numericConstant || k == kind::kSum || k == kind::kScalarSum) {
    // A term of -5000 counts as 5000; a small one such as 0.25 is returned as it is and lifted to
    // 1 by comparisonScale.
    return std::fabs(asDoubleOperand(dag, child, dag.extraAsDouble(child)));
  }
  return 1;
}

}  // namespace

bool isOrderingComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kEq:
    case kind::kGeq:
    case kind::kGt:
    case kind::kLeq:
    case kind::kLt:
    case kind::kDoubleEq:
    case kind::kDoubleGeq:
    case kind::kDoubleGt:
    case kind::kDoubleLeq:
    case kind::kDoubleLt:
      return true;
    default:
      return false;
  }
}

double comparisonScale(const KernelDag& dag, NodeIndex node) {
  // This test comes first because only the kinds it lets through are read as having two children.
  if (!isOrderingComparison(dag.kind[node])) return 1;
  return std::max({1.0, magnitudeTerm(dag, dag.child(node, 0)), magnitudeTerm(dag, dag.child(node, 1))});
}

}  // namespace vorlan
