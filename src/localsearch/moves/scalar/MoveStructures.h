// Search-time knowledge that the moves on boolean decisions read beside the
// evaluation context, kept up to date across commits and across changes of
// the optimized priority level.
//
// BasicMoveStructure keeps the "at least one" sums of boolean decisions
// whose value is zero, and finds a decision shared by two sums with a
// wanted candidate status in each (a galloping merge of their sorted child
// lists). AutonomousStructure is the owner of the constraint trackers
// through which repair moves flip booleans virtually; the trackers are
// built from a ConstraintNodeTable.
//
// Constraint tracking runs only over an enabled table: a disabled one stays
// empty, and AutonomousStructure then only registers as a listener and
// keeps its two sets empty.
//
// Both structures live as long as the search that built them, register
// with the context at construction and erase their own entries when
// destroyed; the context must outlive them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/ChangedPriorityListener.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/ConstraintTracking.h"

namespace vorlan {

class BasicMoveFixedFields;
class Dag;
class DynamicConstraintNodeBool;
class TargetingManager;

// A child position of `node` drawn among its decrease (or increase)
// candidates on the raw state of `random`; Node::kNoCandidate when none.
std::uint32_t randomChildCandidate(Dag& dag, RandomGenerator& random, NodeIndex node, bool decrease);

// Child positions of a decision shared by two nodes; -1 and -1 when none.
struct SharedChild {
  std::int32_t positionA = -1;
  std::int32_t positionB = -1;
  bool found() const noexcept { return positionA >= 0; }
};

class BasicMoveStructure final : public CommitListener, public ChangedPriorityListener {
public:
  // Registers with the context's commit and priority listeners and sizes
  // zeroSums to the "at least one" sums, then refreshes every one of them.
  // `random` is the generator of the shared-child search.
  BasicMoveStructure(Dag& dag, const BasicMoveFixedFields& fixedFields, RandomGenerator& random);
  ~BasicMoveStructure() override;
  BasicMoveStructure(const BasicMoveStructure&) = delete;
  BasicMoveStructure& operator=(const BasicMoveStructure&) = delete;

  // What the moves built on this structure share.
  Dag& dag() const noexcept { return *dag_; }
  const BasicMoveFixedFields& fixedFields() const noexcept { return *fixedFields_; }
  RandomGenerator& random() const noexcept { return *random_; }

  // Positions (in the "at least one" sums, which head sumsOfBools) whose
  // sum's tentative value is 0 and whose level is at most the optimized
  // priority. Between moves it describes the committed state.
  const IndexedPermutation& zeroSums() const noexcept { return zeroSums_; }
  // Inserts or erases position i of sumsOfBools by the rule above.
  void refreshSum(std::uint32_t position);

  // Refreshes the "at least one" sums holding a committed boolean decision,
  // reading the values about to be committed.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& dag) override;
  void priorityChanged(std::uint32_t priority) override;

  // A child decision of both a and b that is (want true) or is not (want
  // false) an increase candidate of each. With a == b, a random candidate
  // of a in the wanted direction, when both wants agree. When one node has
  // a single candidate in its direction only that child is tried. Else the
  // merge starts at a random candidate of a and wraps around, giving up
  // after kMaxSearchSteps steps. Draws only where a handler draws.
  SharedChild findSharedChild(NodeIndex a, NodeIndex b, bool wantA, bool wantB);
  static constexpr std::uint16_t kMaxSearchSteps = 1024;

private:
  bool matchSingleCandidate(NodeIndex a, NodeIndex b, bool wantA, bool wantB, SharedChild& result) const;
  SharedChild findSharedChildInRange(std::uint32_t from, std::uint32_t to, NodeIndex a, NodeIndex b, bool wantA,
                                     bool wantB) const;
  std::int32_t gallopTo(NodeIndex node, NodeIndex x, std::uint32_t start, std::uint32_t last) const;
  std::uint32_t lowerBoundChild(NodeIndex node, NodeIndex x, std::uint32_t lo, std::int64_t hi) const;
  bool isMember(NodeIndex node, std::uint32_t position) const;
  std::uint32_t randomCandidate(NodeIndex node, bool increase);

  Dag* dag_;
  const BasicMoveFixedFields* fixedFields_;
  RandomGenerator* random_;
  IndexedPermutation zeroSums_;
};

// The per-model table of the nodes that constraint trackers follow: the
// boolean sub-model of rank at most 4 (decisions, constants, and, or, sums,
// scalar sums and the comparisons over them) whose nodes have only tracked
// children and are constraints or lie under a tracked node. One static node
// per tracked node but the constants, numbered by increasing rank (rank
// order within a rank), so children come before their parents.
//
// A disabled table stays empty; the set-up enables it when the advanced
// boolean moves are on. Built once per model and only read afterwards; the
// model must outlive it.
class ConstraintNodeTable {
public:
  // The largest rank a tracked node may have.
  static constexpr std::uint32_t kMaxTrackedRank = 4;

  explicit ConstraintNodeTable(const KernelDag& kernel, bool enabled = false);
  ~ConstraintNodeTable();
  ConstraintNodeTable(const ConstraintNodeTable&) = delete;
  ConstraintNodeTable& operator=(const ConstraintNodeTable&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  bool enabled() const noexcept { return enabled_; }
  std::uint32_t nbNodes() const noexcept { return static_cast<std::uint32_t>(nodes_.size()); }
  // The index of the node's static node, -1 when it has none (always -1
  // in a disabled table).
  std::int32_t indexOfNode(NodeIndex node) const noexcept {
    return node < indexOfNode_.size() ? indexOfNode_[node] : -1;
  }
  const StaticConstraintNode& node(std::uint32_t index) const noexcept { return *nodes_[index]; }
  // The static node of the boolean decision at position p of the model's
  // boolean-decision category; null when the decision is not tracked.
  const StaticConstraintNodeBool* boolNode(std::uint32_t position) const noexcept {
    return position < boolNodes_.size() ? boolNodes_[position] : nullptr;
  }
  std::uint32_t nbBoolPositions() const noexcept { return static_cast<std::uint32_t>(boolNodes_.size()); }

private:
  void build();
  void createStaticNodes(const std::vector<bool>& tracked, std::uint32_t maxRank);

  const KernelDag* kernel_;
  bool enabled_;
  std::vector<std::int32_t> indexOfNode_;
  std::vector<std::unique_ptr<StaticConstraintNode>> nodes_;
  std::vector<const StaticConstraintNodeBool*> boolNodes_;
};

// Owns one constraint tracker per node of an enabled table, the boolean
// decisions flipped virtually by the current move (positions in the
// boolean-decision category) and the tracked constraints violated under
// those flips (tracker indices, limited to levels up to the optimized
// priority when refreshed as a whole).
//
// Between moves flippedDecisions is empty and every tracker follows the
// committed state. A move flips through the trackers, then either undoes
// its flips (unflipAll, unflipRandom) or writes them into the context
// (applyFlips) and commits, after which the commit listener empties the
// flips. With a disabled table the structure only registers as a listener.
//
// The structure also generates the flips of the moves built on it: it
// draws the constraint to work on (drawTrackedConstraint,
// drawViolatedConstraint), takes repair steps through the trackers
// (repairStep) and undoes a drawn flip (unflipRandom()), all with the
// search's generator, whose state it advances in place.
class AutonomousStructure final : public CommitListener, public ChangedPriorityListener {
public:
  // Registers with the context's commit and priority listeners and builds
  // the trackers when the table is enabled. `random` is the search's
  // generator, `targeting` its targeting manager (kept for the moves that
  // start from a targeted decision); both must outlive the structure.
  AutonomousStructure(Dag& dag, const ConstraintNodeTable& table, RandomGenerator& random,
                      TargetingManager& targeting);
  ~AutonomousStructure() override;
  AutonomousStructure(const AutonomousStructure&) = delete;
  AutonomousStructure& operator=(const AutonomousStructure&) = delete;

  Dag& dag() const noexcept { return *dag_; }
  const ConstraintNodeTable& table() const noexcept { return *table_; }
  RandomGenerator& random() const noexcept { return *random_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }
  std::uint32_t nbTrackers() const noexcept { return static_cast<std::uint32_t>(trackers_.size()); }
  DynamicConstraintNode& tracker(std::uint32_t index) const noexcept { return *trackers_[index]; }
  // The tracker of the boolean decision at position p; null when untracked.
  DynamicConstraintNodeBool* boolTracker(std::uint32_t position) const noexcept {
    return position < boolTrackers_.size() ? boolTrackers_[position] : nullptr;
  }
  // Boolean-decision positions flipped virtually and not yet applied.
  const IndexedPermutation& flippedDecisions() const noexcept { return flippedDecisions_; }
  // Tracker indices of the tracked constraints violated under the flips.
  const IndexedPermutation& violatedConstraints() const noexcept { return violatedConstraints_; }
  // Tracker indices of the tracked nodes that are constraints of the
  // model, ascending; empty for a disabled table. The moves built on the
  // structure need at least one.
  std::span<const std::uint32_t> trackedConstraints() const noexcept { return trackedConstraints_; }

  // A tracked constraint drawn uniformly (no draw when there is one);
  // kNoTracker, without a draw, when there is none.
  std::uint32_t drawTrackedConstraint();
  // A constraint of violatedConstraints drawn uniformly, as above.
  std::uint32_t drawViolatedConstraint();
  // One repair step of tracker `index`: a virtual flip of a decision below
  // its node, chosen by the tracker's random descent toward the node's
  // other truth (flipRandom); true when a decision was flipped. A false
  // constraint is thus moved toward true.
  bool repairStep(std::uint32_t index, bool onlyRepairing);

  // Destroys the trackers and builds them again over the committed state,
  // both sets empty, lists the tracked constraints, then refreshes the
  // violated constraints.
  void rebuild();
  // Inserts every tracked constraint of value 0 at a level up to the
  // optimized priority; erases every tracker of a higher level.
  void refreshViolated();
  // Undoes every virtual flip, propagating each reverse change.
  void unflipAll();
  // Undoes one virtual flip drawn uniformly (no draw when there is one).
  // Requires a flip.
  void unflipRandom(std::uint32_t& randomState);
  // The same with the search's generator.
  void unflipRandom();
  // Writes the virtual flips into the context's tentative values, so that
  // the next commit applies them; the flips stay until that commit.
  void applyFlips();
  // The kernel node of the boolean decision at position p.
  NodeIndex decisionNode(std::uint32_t position) const noexcept;

  // Propagates the committed boolean decisions that no virtual flip already
  // holds, then empties the flips.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& dag) override;
  // refreshViolated.
  void priorityChanged(std::uint32_t priority) override;

private:
  friend class DynamicConstraintNode;

  void unflip(std::uint32_t position);

  Dag* dag_;
  const ConstraintNodeTable* table_;
  RandomGenerator* random_;
  TargetingManager* targeting_;
  // One per node of the table, in its order; not owned: the boolean
  // decisions' trackers, one per decision, sit side by side in
  // boolTrackerPool_ rather than in an allocation each, the others are
  // in ownedTrackers_.
  std::vector<DynamicConstraintNode*> trackers_;
  std::deque<DynamicConstraintNodeBool> boolTrackerPool_;
  std::vector<std::unique_ptr<DynamicConstraintNode>> ownedTrackers_;
  std::vector<DynamicConstraintNodeBool*> boolTrackers_;
  IndexedPermutation flippedDecisions_;
  IndexedPermutation violatedConstraints_;
  std::vector<std::uint32_t> trackedConstraints_;
};

}  // namespace vorlan
