/*
 * Divides a node's parents at set-up into those a derived class tracks and the generic rest, then
 * schedules both kinds by level range. Generic parents are stored in level order with cumulative
 * counts, so a range of levels is a contiguous slice.
 */
#include "localsearch/kernel/propagation/NodePropagator.h"

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"

namespace vorlan {

void NodePropagator::init(const KernelDag& kernel, const PropagatorSettings& settings) {
  const std::uint32_t top = kernel.nbPriorities;
  const std::size_t row = static_cast<std::size_t>(node_) * (top + 1);
  const std::uint32_t start = kernel.parentStart[node_];
  genericParents_.clear();
  genericSlots_.clear();
  genericCounts_.assign(top + 1, 0);
  std::uint32_t k = 0;
  for (std::uint32_t level = 0; level <= top; ++level) {
    if (level > 0) genericCounts_[level] = genericCounts_[level - 1];
    // k runs on across levels because the level ends are offsets from the node's first parent.
    for (const std::uint32_t end = kernel.parentLevelEnd[row + level]; k < end; ++k) {
      const std::uint32_t parent = kernel.parents[start + k];
      if (acceptParent(kernel, settings, k, parent)) continue;
      genericParents_.push_back(parent);
      genericSlots_.push_back(k);
      ++genericCounts_[kernel.priority[parent]];
    }
  }
}

void NodePropagator::propagate(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) {
  if (!hasChanges(dag)) return;
  const bool pending = markAffectedParents(dag, engine, first, last);
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t start = kernel.parentStart[node_];
  // Generic parents at levels 1, 1 and 3 give counts 0, 2, 2, 3, so the range [2, 3] selects only
  // index 2. An empty range gives from >= to and the loop does not run.
  const std::uint32_t from = first == 0 ? 0 : genericCounts_[first - 1];
  const std::uint32_t to = genericCounts_[last];
  for (std::uint32_t i = from; i < to; ++i) {
    const std::uint32_t parent = genericParents_[i];
    engine.markModified(dag, parent);
    dag.handler(parent).childModified(dag, parent, kernel.parentPosition[start + genericSlots_[i]], node_);
  }
  if (pending || to < genericParents_.size()) engine.deferPropagation(node_);
}

void NodePropagator::markParent(Dag& dag, CommitEngine& engine, std::uint32_t parent, std::uint32_t first,
                                std::uint32_t last, bool& pending) {
  const std::uint32_t level = dag.kernel().priority[parent];
  // Tested first so that an empty range still reports parents above it. A level below first is
  // ignored.
  if (level > last) {
    pending = true;
  } else if (level >= first) {
    engine.markModified(dag, parent);
  }
}

}  // namespace vorlan
