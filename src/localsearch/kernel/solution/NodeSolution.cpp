/*
 * Finds a node solution's slot in its own layer and its counterpart in the parent layer. bind
 * stores layer, node and slot together, so the parent lookups and the downcasts to a concrete
 * layer work only after it has run.
 */
#include "localsearch/kernel/solution/NodeSolution.h"

#include <algorithm>
#include <cassert>

#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"

namespace vorlan {

std::uint32_t collectionPosition(const KernelDag& kernel, NodeIndex node) {
  const std::vector<NodeIndex>& collections = kernel.collectionVariables;
  // The binary search needs collectionVariables in ascending order: with {4, 9, 12}, node 9 gives
  // 1. A node outside the list is caught by the assert alone.
  const auto it = std::lower_bound(collections.begin(), collections.end(), node);
  assert(it != collections.end() && *it == node);
  return static_cast<std::uint32_t>(it - collections.begin());
}

NodeSolution::~NodeSolution() = default;

void NodeSolution::bind(Solution& layer, NodeIndex node) {
  layer_ = &layer;
  node_ = node;
  position_ = collectionPosition(layer.kernel(), node);
}

NodeSolution* NodeSolution::parentNodeSolution() {
  Solution* parent = layer_->parent();
  return parent != nullptr ? parent->nodeSolution(node_) : nullptr;
}

const NodeSolution* NodeSolution::parentNodeSolution() const {
  const Solution* parent = static_cast<const Solution*>(layer_)->parent();
  return parent != nullptr ? parent->nodeSolution(node_) : nullptr;
}

// Unchecked downcast: the bound layer must really be an IncrementalSolution.
IncrementalSolution& IncrementalNodeSolution::incrementalLayer() noexcept {
  return static_cast<IncrementalSolution&>(layer());
}

void IncrementalNodeSolution::markModified() { incrementalLayer().markCollection(position(), true); }

Transaction& NodeTransaction::transaction() noexcept { return static_cast<Transaction&>(layer()); }

}  // namespace vorlan
