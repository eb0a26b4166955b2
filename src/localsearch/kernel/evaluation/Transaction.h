// A transaction: the solution layer that records what the commits of a block
// of moves changed, so that the block is undone (rollbackChanges, back into
// the evaluation context) or pushed into the parent layer (commitChanges) in
// one step.
//
// Each position is recorded once, with the value it held before the first
// commit that changed it, and a bitset guards the change lists: their size
// is bounded by the number of positions and the cost of closing a block is
// proportional to what it changed. A decision changed 0 -> 1 -> 0 by two
// commits is thus recorded once with old value 0. A collection decision's
// content is recorded by the transaction's node transaction of it
// (NodeSolution.h), which marks the collection position here while it
// holds anything.
//
// Nesting: a caller pushes a transaction with saveObjectiveValues(), then
// setParent(dag.currentSolution()) and makes it current; every commit is
// recorded into it and overwrites its snapshot, while the parent's snapshot
// keeps the state from before the push (isBetterThan tells whether the block
// improved). It closes with commitChanges() or rollbackChanges(), then
// Dag::popTransaction(). After closing, the lists and bitsets are empty and
// the transaction may be pushed again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"

namespace vorlan {

class Dag;

class Transaction final : public Solution {
public:
  // A recorded position and the value it held before the block.
  struct Change {
    std::uint32_t position;
    double oldValue;
  };

  // Binds to `dag` (whose kernel sizes the layer), recording, no parent.
  explicit Transaction(Dag& dag);
  ~Transaction() override;

  // Links to `solution` and records, for every position where the context's
  // committed value differs from the solution's, the solution's value as
  // the old value (collection decisions through their node transactions);
  // then saves the committed state. Used when the context is
  // set up: rolling this transaction back then installs `solution`. A null
  // solution only saves the committed state.
  void initialize(LoadableSolution* solution);

  // Records (position, oldValue) unless the values are the same (float
  // positions compare by sign too; NaN always differs) or the position is
  // already recorded.
  void recordDecision(std::uint32_t position, double oldValue, double newValue);
  void recordTracked(std::uint32_t position, double oldValue, double newValue);
  void decisionChanged(std::uint32_t position, double oldValue, double newValue) override {
    recordDecision(position, oldValue, newValue);
  }
  void trackedChanged(std::uint32_t position, double oldValue, double newValue) override {
    recordTracked(position, oldValue, newValue);
  }

  Transaction* asTransaction() noexcept override { return this; }
  Solution* parent() override { return parent_; }
  const Solution* parent() const override { return parent_; }
  void setParent(Solution* parent) noexcept { parent_ = parent; }

  // The recorded positions in recording order, then the parent's
  // enumeration, unless ancestor is this transaction.
  void forEachChangedDecision(const Solution* ancestor, PositionCallback f) const override;
  void forEachChangedTracked(const Solution* ancestor, PositionCallback f) const override;
  void forEachChangedCollection(const Solution* ancestor, PositionCallback f) const override;
  NodeTransaction* nodeSolution(NodeIndex node) override;
  const NodeTransaction* nodeSolution(NodeIndex node) const override;

  // Marks collection position p as holding records when `changed`; never
  // unmarks (commitChanges and rollbackChanges clear the marks).
  void markCollection(std::uint32_t position, bool changed);

  // Copies the committed objective values (in objective order) and the
  // committed violation summary of the context into this layer's snapshot.
  void saveObjectiveValues();

  // Reports every recorded change to the parent as (position, old, the
  // context's committed value), and every marked collection's records
  // through its node transaction to the parent's node solution of the
  // decision; empties the lists and copies this snapshot into the parent's.
  // Requires a parent.
  void commitChanges();

  // Restores every recorded decision and every marked collection in the
  // context and commits without recording (that commit saves the restored
  // state into this snapshot); empties the lists. This transaction must be the context's current layer
  // and the context clean (no uncommitted change).
  void rollbackChanges();

  // +1 when this snapshot is better than `other`, -1 when worse, 0 when
  // equal: the violation summaries first (in the model's comparator mode),
  // then, for a feasible state, the first `objectiveCount` objectives in
  // priority order (a NaN loses against a number on a float objective).
  int isBetterThan(const StateSnapshot& other, std::uint32_t objectiveCount) const;

  // Whether the commits of the context are recorded here; false only while
  // rollbackChanges commits the restored state.
  bool isRecording() const noexcept { return recording_; }
  std::span<const Change> decisionChanges() const noexcept { return decisionChanges_; }
  std::span<const Change> trackedChanges() const noexcept { return trackedChanges_; }
  bool isDecisionRecorded(std::uint32_t position) const noexcept { return recordedDecisions_.test(position); }
  bool isTrackedRecorded(std::uint32_t position) const noexcept { return recordedTracked_.test(position); }
  // The marked collection positions in marking order.
  std::span<const std::uint32_t> collectionChanges() const noexcept { return collectionChanges_; }
  bool isCollectionRecorded(std::uint32_t position) const noexcept { return recordedCollections_.test(position); }

private:
  Dag* dag_;
  Solution* parent_ = nullptr;
  bool recording_ = true;
  KernelBitset recordedDecisions_;
  KernelBitset recordedTracked_;
  KernelBitset recordedCollections_;
  std::vector<Change> decisionChanges_;
  std::vector<Change> trackedChanges_;
  std::vector<std::uint32_t> collectionChanges_;
  std::vector<std::unique_ptr<NodeTransaction>> nodeTransactions_;  // by collection position
};

// The comparison of Transaction::isBetterThan between two snapshots of the
// same kernel model, in comparator mode `comparatorType`.
int compareSnapshots(const StateSnapshot& mine, const StateSnapshot& other, std::int32_t comparatorType,
                     std::uint32_t objectiveCount);

}  // namespace vorlan
