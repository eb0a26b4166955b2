// The nodes of a kernel model that targeting may set as if they were
// decisions, through their children, and the arrays that hold only
// decisions and constants; one bit per node each.
//
// - decisionArrays: every "const_array" and "compact_array" node, and every
//   "array" node whose elements are all decisions (boolean, integer,
//   float, list, set, interval) or constants (an empty array included).
// - shortcut (marked) nodes: an "at" node with at most two children whose
//   index (child 1) is a boolean or integer node and whose array (child 0)
//   is a decision array; a "product" node of exactly two decision children
//   (kinds as above), at least one of them boolean. A move gives such a
//   node a value by setting the index and the element, or the boolean and
//   the other factor (FindBetweenVisitor::applyTargetValue).
//
// The index is built once per model and only read afterwards; the model
// must outlive it.
#pragma once

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The kinds a move may set directly: boolean, integer, float, list, set
// and interval decisions.
inline bool isSettableDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

class TargetingIndex {
public:
  explicit TargetingIndex(const KernelDag& kernel);
  TargetingIndex(const TargetingIndex&) = delete;
  TargetingIndex& operator=(const TargetingIndex&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  // One bit per kernel node; the bits past the node count are clear.
  const KernelBitset& markedNodes() const noexcept { return marked_; }
  bool isMarked(NodeIndex node) const noexcept { return marked_.test(node); }
  const KernelBitset& decisionArrays() const noexcept { return decisionArrays_; }
  bool isDecisionArray(NodeIndex node) const noexcept { return decisionArrays_.test(node); }

private:
  const KernelDag* kernel_;
  KernelBitset marked_;
  KernelBitset decisionArrays_;
};

}  // namespace vorlan
