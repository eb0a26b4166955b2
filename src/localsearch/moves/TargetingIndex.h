// The nodes of a kernel model that targeting may set as if they were
// decisions (an element access, for instance, whose array cell a move can
// change in its place), one bit per node.
//
// No node kind is settable that way in this engine yet, so every bit is
// clear. The index is built once per model and only read afterwards; the
// model must outlive it.
#pragma once

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class TargetingIndex {
public:
  explicit TargetingIndex(const KernelDag& kernel) : kernel_(&kernel) { marked_.resize(kernel.nbNodes); }
  TargetingIndex(const TargetingIndex&) = delete;
  TargetingIndex& operator=(const TargetingIndex&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  // One bit per kernel node; the bits past the node count are clear.
  const KernelBitset& markedNodes() const noexcept { return marked_; }
  bool isMarked(NodeIndex node) const noexcept { return marked_.test(node); }

private:
  const KernelDag* kernel_;
  KernelBitset marked_;
};

}  // namespace vorlan
