// The incremental evaluator of an evaluation context.
//
// Edits mark changed decisions; the engine re-evaluates only the nodes
// reached from them, rank by rank from the leaves up (one bucket per rank,
// so nothing is ever sorted), and only as far up the priority levels as the
// caller asks: a move can be rejected on its constraints before its
// objectives are computed. It then commits every evaluated node (the
// current solution layer records the changed decisions, the violation
// partition and the committed summary follow) or rolls every node back.
//
// A node enters a bucket once per move (its dirty bit); an unchanged node
// stops the propagation, and a node with a propagator (NodePropagator) lets
// it schedule the parents. A partial evaluation leaves in `pending_` the
// evaluated nodes whose parents above the evaluated level are not yet
// scheduled, and a later pass to a higher level picks them up, so no parent
// is notified twice. A feasibility pass that stops at a violated
// constraint keeps what it propagated, so the move may be evaluated again
// without feasibility mode.
//
// Invariants while clean (after construction, commit and rollback): no
// dirty bit, every bucket empty, every cursor 0, modifiedDecisions_,
// pending_ and nextPending_ empty, minDirtyLevel_ = L + 1, tentative
// summary = committed summary, the partition matches the committed
// violations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/ViolationPartition.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

namespace vorlan {

class CommitListener;
class Dag;
class EvalListener;
class RandomGenerator;
class RollbackListener;

struct EvaluationRequest {
  std::uint32_t level = 0;
  // Stop at the first violated constraint. The tentative summary is not
  // kept by such a pass, which is exact when the committed state violates
  // nothing: the mode is meant for that state.
  bool feasibilityMode = false;
};

class CommitEngine {
public:
  // Checks every node's children and initialises every handler in rank
  // order, sizes the buckets, builds the violation partition and both
  // summaries, then runs the violation-state check. Throws KernelError.
  // Polls the interrupt of the Dag's settings while it initialises the
  // handlers: throws SetUpInterrupted once it is raised.
  void initialize(Dag& dag);

  // Records `node` for the next evaluation (once per move) and returns its
  // level. Decisions are listed in modifiedDecisions().
  std::uint32_t markModified(const Dag& dag, NodeIndex node);
  // Stores x as the decision's tentative value and marks it, unless the
  // value is the same (sign of zero included; NaN always differs).
  bool setDecisionValue(Dag& dag, NodeIndex node, double x);

  // Evaluates what the levels up to request.level need. False only when a
  // feasibility pass met a violated constraint; the engine stays dirty.
  bool evaluateUpToLevel(Dag& dag, EvaluationRequest request);
  // Evaluates everything, then commits it.
  void commit(Dag& dag);
  // Drops every uncommitted change.
  void rollback(Dag& dag);

  // A violated constraint: one coin draw, then a uniform draw over blocks 0
  // and 1 (coin 0) or over block 0 when not empty, else block 1 (coin 1).
  // -1 when no constraint is violated on coin 1.
  std::int32_t pickViolatedConstraint(RandomGenerator& rng) const;

  // Throws KernelError when the committed summary's count or the partition
  // disagree with the handlers. Repairs nothing.
  void checkViolationState(const Dag& dag) const;
  // From scratch, over the committed state.
  void buildViolationPartition(const Dag& dag);
  void computeViolationSummary(const Dag& dag);

  bool isDirty(NodeIndex node) const noexcept { return dirty_.test(node); }
  std::uint32_t minDirtyLevel() const noexcept { return minDirtyLevel_; }
  const std::vector<NodeIndex>& modifiedDecisions() const noexcept { return modifiedDecisions_; }
  // The evaluated nodes whose parents above the last evaluated level are
  // still to be scheduled.
  const std::vector<NodeIndex>& pendingPropagations() const noexcept { return pending_; }
  const ViolationSummary& committedSummary() const noexcept { return committedSummary_; }
  const ViolationSummary& tentativeSummary() const noexcept { return tentativeSummary_; }
  const ViolationPartition& violationPartition() const noexcept { return partition_; }
  // The number of violated constraints of the committed state.
  std::uint32_t nbViolatedConstraints() const noexcept { return partition_.blockStart(2); }

  // Listeners, held and never owned; owners append and erase their entries.
  std::vector<CommitListener*>& commitListeners() noexcept { return commitListeners_; }
  std::vector<RollbackListener*>& rollbackListeners() noexcept { return rollbackListeners_; }
  std::vector<EvalListener*>& evalListeners() noexcept { return evalListeners_; }

  // Leaves the parents of `node` above the range being propagated to a later
  // pass. For node propagators, while the engine propagates that node.
  void deferPropagation(NodeIndex node) { nextPending_.push_back(node); }

  // Sizes the dirty set only: contexts whose handlers are driven by hand.
  void prepareDirtySet(std::uint32_t nbNodes) { dirty_.resize(nbNodes); }
  void setDirtyBit(NodeIndex node) noexcept { dirty_.set(node); }

private:
  bool evaluate(Dag& dag, std::uint32_t level, bool feasibilityMode);
  void propagateChange(Dag& dag, NodeIndex node, std::uint32_t from, std::uint32_t to);
  // Appends to the bucket of `rank` and widens the rank ranges.
  void schedule(NodeIndex node, std::uint32_t rank) noexcept {
    bucketNodes_[bucketEnds_[rank]++] = node;
    firstRank_ = std::min(firstRank_, rank);
    lastRank_ = std::max(lastRank_, rank);
    // A running pass evaluates the ranks above the one it walks.
    if (walkedRank_ == kNoRank || rank <= walkedRank_) firstUnevaluatedRank_ = std::min(firstUnevaluatedRank_, rank);
  }
  // Empties the bucket of `rank`.
  void clearBucket(std::uint32_t rank) noexcept {
    bucketEnds_[rank] = bucketStarts_[rank];
    bucketCursors_[rank] = bucketStarts_[rank];
  }
  void clearRankRange() noexcept;
  // Sets kFunctionBodyFlag on the nodes of every function body.
  void markFunctionBodies(const KernelDag& kernel);
  bool hasChanged(const Dag& dag, NodeIndex node) const noexcept;
  void placeInPartition(const Dag& dag, NodeIndex node) noexcept;

  // What the inner loop reads of a node, packed so that touching a node
  // costs one cache line rather than one per model column.
  struct NodeInfo {
    std::uint32_t rank = 0;
    std::uint32_t level = 0;
    std::uint8_t flags = 0;
  };
  static constexpr std::uint8_t kDecisionFlag = 1;    // the six decision kinds
  static constexpr std::uint8_t kConstraintFlag = 2;  // a checked node
  static constexpr std::uint8_t kScalarFlag = 4;      // scalar value class
  static constexpr std::uint8_t kPropagatorFlag = 8;  // the model gives it a propagator
  // Computed inside a function body: its value in the Dag is the body's at
  // the argument nodes' own values, so an unchanged value says nothing of
  // the function, and its change always reaches the function node.
  static constexpr std::uint8_t kFunctionBodyFlag = 16;
  // The handler ignores its children's changes and commits
  // (Node::followsChildren): the engine does not call it for them.
  static constexpr std::uint8_t kQuietParentFlag = 32;

  std::uint32_t topLevel_ = 0;  // L
  std::vector<NodeInfo> nodeInfo_;
  std::uint32_t minDirtyLevel_ = 1;
  // The buckets, one slice of bucketNodes_ per rank: [bucketStarts_[r],
  // bucketEnds_[r]) holds the scheduled nodes of rank r, and the entries
  // before bucketCursors_[r] are evaluated. A node enters once per move (its
  // dirty bit), so a slice as long as the rank's node count never fills up
  // and scheduling writes one word.
  std::vector<NodeIndex> bucketNodes_;
  std::vector<std::uint32_t> bucketStarts_;
  std::vector<std::uint32_t> bucketEnds_;
  std::vector<std::uint32_t> bucketCursors_;
  // Buckets [firstRank_, lastRank_] may hold entries (none when firstRank_ is
  // kNoRank); no bucket below firstUnevaluatedRank_ holds an unevaluated
  // entry; walkedRank_ is the rank a running pass walks (kNoRank outside).
  // They keep the cost of a move proportional to what it touched, not to
  // the depth of the model.
  static constexpr std::uint32_t kNoRank = ~std::uint32_t{0};
  std::uint32_t firstRank_ = kNoRank;
  std::uint32_t lastRank_ = 0;
  std::uint32_t firstUnevaluatedRank_ = kNoRank;
  std::uint32_t walkedRank_ = kNoRank;
  KernelBitset dirty_;
  std::vector<NodeIndex> pending_;
  // The lowest level whose parents the pending nodes have not yet been
  // scheduled for: a feasibility pass stopped early leaves it above
  // minDirtyLevel_, so that a later pass tells no parent twice.
  std::uint32_t pendingFrom_ = 0;
  std::vector<NodeIndex> nextPending_;
  std::vector<NodeIndex> modifiedDecisions_;
  ViolationPartition partition_;
  ViolationSummary committedSummary_;
  ViolationSummary tentativeSummary_;
  std::vector<CommitListener*> commitListeners_;
  std::vector<RollbackListener*> rollbackListeners_;
  std::vector<EvalListener*> evalListeners_;
};

}  // namespace vorlan
