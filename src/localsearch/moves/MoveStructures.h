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
// Constraint tracking is off in this build: the table stays empty and
// disabled, so AutonomousStructure only registers as a listener and keeps
// its two sets empty.
//
// Both structures live as long as the search that built them, register
// with the context at construction and erase their own entries when
// destroyed; the context must outlive them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/ChangedPriorityListener.h"
#include "localsearch/kernel/CommitListener.h"
#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class BasicMoveFixedFields;
class Dag;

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

// The per-model table of the nodes that constraint trackers follow. Tracking
// is not available yet: the table is disabled and holds no node.
class ConstraintNodeTable {
public:
  explicit ConstraintNodeTable(const KernelDag& kernel);

  const KernelDag& kernel() const noexcept { return *kernel_; }
  bool enabled() const noexcept { return false; }
  std::uint32_t nbNodes() const noexcept { return 0; }

private:
  const KernelDag* kernel_;
};

class AutonomousStructure final : public CommitListener, public ChangedPriorityListener {
public:
  // Registers with the context's commit and priority listeners. With a
  // disabled table there is nothing to rebuild.
  AutonomousStructure(Dag& dag, const ConstraintNodeTable& table);
  ~AutonomousStructure() override;
  AutonomousStructure(const AutonomousStructure&) = delete;
  AutonomousStructure& operator=(const AutonomousStructure&) = delete;

  const ConstraintNodeTable& table() const noexcept { return *table_; }
  // Boolean-decision positions flipped virtually and not yet applied.
  const IndexedPermutation& flippedDecisions() const noexcept { return flippedDecisions_; }
  // Tracker indices of the tracked constraints violated under the flips.
  const IndexedPermutation& violatedConstraints() const noexcept { return violatedConstraints_; }

  // Nothing while the table is disabled.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& dag) override;
  void priorityChanged(std::uint32_t priority) override;

private:
  Dag* dag_;
  const ConstraintNodeTable* table_;
  IndexedPermutation flippedDecisions_;
  IndexedPermutation violatedConstraints_;
};

}  // namespace vorlan
