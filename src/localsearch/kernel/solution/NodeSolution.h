// Node solutions: the content of one list, set or interval decision in one
// solution layer.
//
// A scalar decision is one double in the value arrays of a layer
// (Solution.h); the content of a collection decision is not, so every layer
// owns one node solution per collection decision, at the decision's
// collection position (its index in KernelDag::collectionVariables):
// - a root or incremental layer owns a LoadableNodeSolution, which holds the
//   decision's content in that layer;
// - a transaction owns a NodeTransaction, which holds the first old content
//   of every part of the decision that the transaction's commits changed.
// The typed interfaces (ListSolution, ListSolution.h) carry the changes:
// a layer stores what it is told, a transaction records the old side, so
// that a transaction pushes its records into its parent (commitTo) through
// the same calls the commit engine makes into it (recordCommit).
// Interval decisions have theirs in IntervalSolution.h.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class IncrementalSolution;
class ListSolution;
class LoadableListSolution;
class LoadableSolution;
class Solution;
class Transaction;

// The position of a collection decision among the model's collection
// decisions; requires `node` to be one.
std::uint32_t collectionPosition(const KernelDag& kernel, NodeIndex node);

class NodeSolution {
public:
  virtual ~NodeSolution();
  NodeSolution(const NodeSolution&) = delete;
  NodeSolution& operator=(const NodeSolution&) = delete;

  // The owning layer. Bound by initialize: valid once the layer is built.
  Solution& layer() noexcept { return *layer_; }
  const Solution& layer() const noexcept { return *layer_; }
  // The node solution of the same node in the owning layer's parent; null
  // when the layer has no parent.
  NodeSolution* parentNodeSolution();
  const NodeSolution* parentNodeSolution() const;

  NodeIndex node() const noexcept { return node_; }
  std::uint32_t position() const noexcept { return position_; }

  // This node solution seen through its list interfaces; null when it is
  // not one.
  virtual ListSolution* asList() noexcept { return nullptr; }
  virtual LoadableListSolution* asLoadableList() noexcept { return nullptr; }
  virtual const LoadableListSolution* asLoadableList() const noexcept { return nullptr; }

protected:
  NodeSolution() = default;
  void bind(Solution& layer, NodeIndex node);

private:
  Solution* layer_ = nullptr;
  NodeIndex node_ = ~NodeIndex{0};
  std::uint32_t position_ = 0;
};

// The node solution of a root or incremental layer: it holds the content.
class LoadableNodeSolution : public NodeSolution {
public:
  // Makes the content equal to `other`'s, a node solution of the same node
  // in another layer; changes are passed on as the typed setters pass them.
  virtual void copyFrom(const LoadableNodeSolution& other) = 0;
  // Makes the Dag's decision equal to the content through the Dag's
  // editing operations, so that the commit engine sees an ordinary move.
  virtual void loadInto(Dag& dag) const = 0;
  // Binds to `layer` and `node`, called once when the layer is built.
  virtual void initialize(LoadableSolution& layer, NodeIndex node) = 0;
};

// Owned by a RootSolution.
class RootNodeSolution : public LoadableNodeSolution {};

// Owned by an IncrementalSolution.
class IncrementalNodeSolution : public LoadableNodeSolution {
protected:
  IncrementalSolution& incrementalLayer() noexcept;
  // Marks the decision modified in the owning layer: its content may differ
  // from the parent's.
  void markModified();
};

// The node solution of a transaction: the first old content of what the
// transaction's commits changed. Empty after commitTo and rollback.
class NodeTransaction : public NodeSolution {
public:
  // Binds to `transaction` and `node`, empty.
  virtual void initialize(Transaction& transaction, NodeIndex node) = 0;
  // Records, as old content, the solution's content where the Dag's
  // committed decision differs from it (the transaction then installs the
  // solution when rolled back).
  virtual void recordDifference(const LoadableSolution& solution, const Dag& dag) = 0;
  // Called by the commit engine before the decision's handler commits: the
  // committed content is the old side, the tentative one the new side.
  virtual void recordCommit(const Dag& dag) = 0;
  // Tells `target`, the parent layer's node solution of the node, every
  // recorded change as (old, the Dag's committed content), then empties
  // this one.
  virtual void commitTo(const Dag& dag, NodeSolution& target) = 0;
  // Restores the recorded old content in the Dag through its editing
  // operations (the caller then commits), then empties this one.
  virtual void rollback(Dag& dag) = 0;

protected:
  Transaction& transaction() noexcept;
};

}  // namespace vorlan
