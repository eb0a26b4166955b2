/*
 * Marks, in two passes over the model, the arrays made of plain decisions and constants, then the
 * at and product nodes that can be set through their children. The second pass reads the array
 * bits of the first, so the first must be complete; this way the result does not depend on how
 * nodes are numbered.
 */
#include "localsearch/moves/targeting/TargetingIndex.h"

#include "model/NodeKinds.h"

namespace vorlan {

TargetingIndex::TargetingIndex(const KernelDag& kernel) : kernel_(&kernel) {
  const std::uint32_t n = kernel.nbNodes;
  marked_.resize(n);
  decisionArrays_.resize(n);
  for (NodeIndex node = 0; node < n; ++node) {
    const NodeKind k = kernel.kind[node];
    if (k == kind::kConstArray || k == kind::kCompactArray) {
      decisionArrays_.set(node);
    } else if (k == kind::kArray) {
      // Starts true, so an array without elements qualifies; one computed element is enough to
      // disqualify it.
      bool plain = true;
      for (NodeIndex element : kernel.childrenOf(node)) {
        const NodeKind e = kernel.kind[element];
        plain = plain && (isSettableDecisionKind(e) || e == kind::kConstant);
      }
      if (plain) decisionArrays_.set(node);
    }
  }
  for (NodeIndex node = 0; node < n; ++node) {
    const NodeKind k = kernel.kind[node];
    const std::uint32_t count = kernel.nbChildren(node);
    if (k == kind::kAt) {
      if (count < 2 || count > 2) continue;
      const NodeKind index = kernel.kind[kernel.child(node, 1)];
      if ((index == kind::kBoolean || index == kind::kInteger) && decisionArrays_.test(kernel.child(node, 0))) {
        marked_.set(node);
      }
    } else if (k == kind::kProduct && count == 2) {
      const NodeKind a = kernel.kind[kernel.child(node, 0)];
      const NodeKind b = kernel.kind[kernel.child(node, 1)];
      // A boolean times an integer decision is marked; two integer decisions, or a boolean times a
      // computed node, are not.
      if (isSettableDecisionKind(a) && isSettableDecisionKind(b) && (a == kind::kBoolean || b == kind::kBoolean)) marked_.set(node);
    }
  }
}

}  // namespace vorlan
