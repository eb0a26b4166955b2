/*
 * Splits a node's parents between a derived class and a stored target list, and marks and notifies
 * the targets one level range at a time.
 */
#include "localsearch/kernel/NodePropagator.h"

#include "localsearch/kernel/CommitEngine.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/Node.h"

namespace vorlan {

void NodePropagator::collectTargets(const KernelDag& kernel) {
  const std::uint32_t top = kernel.nbPriorities;
  const std::size_t row = static_cast<std::size_t>(node_) * (top + 1);
  const std::uint32_t start = kernel.parentStart[node_];
  targets_.clear();
  parentSlots_.clear();
  levelCounts_.assign(top + 1, 0);
  std::uint32_t k = 0;
  for (std::uint32_t level = 0; level <= top; ++level) {
    // Carrying the previous count makes the counts cumulative: with no target at level 0, two at
    // level 1 and one at level 2 they are 0, 2, 3, so the range [2, 2] visits index 2 alone.
    if (level > 0) levelCounts_[level] = levelCounts_[level - 1];
    for (const std::uint32_t end = kernel.parentLevelEnd[row + level]; k < end; ++k) {
      const std::uint32_t parent = kernel.parents[start + k];
      if (takesParent(kernel, k, parent)) continue;
      targets_.push_back(parent);
      parentSlots_.push_back(k);
      ++levelCounts_[kernel.priority[parent]];
    }
  }
}

void NodePropagator::scheduleParents(Dag& dag, CommitEngine& engine, std::uint32_t from, std::uint32_t to) {
  if (!isActive(dag)) return;
  const bool more = propagate(dag, engine, from, to);
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t start = kernel.parentStart[node_];
  const std::uint32_t first = from == 0 ? 0 : levelCounts_[from - 1];
  const std::uint32_t last = levelCounts_[to];
  for (std::uint32_t i = first; i < last; ++i) {
    const std::uint32_t target = targets_[i];
    // Skipped parents shift the target indices, so the position of this node among the target's
    // children is looked up through the original parent slot.
    engine.markModified(dag, target);
    dag.handler(target).childModified(dag, target, kernel.parentPosition[start + parentSlots_[i]], node_);
  }
  if (more || last < targets_.size()) engine.deferPropagation(node_);
}

}  // namespace vorlan
