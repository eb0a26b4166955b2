// Moves that change several scalar decisions at once so that the sums
// holding them stay where the model wants them:
//
// - MoveSetPartition: takes one decision at 1 out of an exactly-one sum and
//   repairs every exactly-one sum this unbalances, one decision at a time.
// - MoveFloatKnapsack: pushes a float equality sum to one of its bounds by
//   filling its float terms greedily, the best objective gain per unit of
//   the sum first; an attempt whose terms cannot close the gap fails.
// - MoveFloatBinPacking: shifts weight between two float terms of one float
//   sum, keeping the sum's value.
// - MoveEjectionChain: a short chain of virtual flips through the
//   constraint trackers, repairing violated boolean constraints one after
//   the other, applied only when it ends with no more violated constraints
//   than it started with.
// - MoveBinPacking: the same chain, started by pulling decisions out of one
//   tracked constraint (a bin) instead of a random repair.
//
// apply only sets tentative values and marks decisions modified; the search
// evaluates and calls onOutcome, which commits or rolls back.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class AutonomousStructure;
class BasicMoveFixedFields;
class BasicMoveStructure;
class HeuristicPulsar;

// Reads "the exactly-one sums" as the unit boolean sums of the fixed fields.
class MoveSetPartition final : public Move {
public:
  // Not amplifiable; named "SetPartition". Every count starts at 1.
  MoveSetPartition(int copyCount, BasicMoveStructure& structure);

  // False, without a draw, on an infeasible solution or without an
  // exactly-one sum at the optimized level; false when the repairs leave a
  // sum unbalanced (the counts are then reset to 1) or nothing could be
  // set.

  bool apply(HeuristicPulsar* pulsar) override;

  // The number of operands at 1 that the move counts for the exactly-one
  // sum at position i of the unit-sum category; 1 for every sum between
  // attempts when the committed solution is feasible.
  std::int32_t count(std::uint32_t sumPosition) const noexcept { return counts_[sumPosition]; }
  // The largest number of repair steps of one attempt.
  static constexpr std::int32_t kRepairLimit = 30;

private:
  // Sets boolean decision `decision` to `value` (0 or 1) unless the attempt
  // changed it already, its bounds forbid the value, or an exactly-one sum
  // would then count more than two operands at 1.
  void setDecision(NodeIndex decision, int value);
  // Moves the count of the exactly-one sum at `position` by `delta` and its
  // membership in the unbalanced set with it.
  void shiftCount(std::uint32_t position, std::int32_t delta);
  // A child decision of `sum` drawn among its operands at 1 (decrease) or
  // at 0 (increase) in the committed solution; all ones when none.
  NodeIndex drawOperand(NodeIndex sum, bool decrease);

  const BasicMoveFixedFields* fields_;
  std::vector<std::int32_t> counts_;
  IndexedPermutation unbalanced_;
  IndexedPermutation changed_;
  std::int32_t repairLimit_ = kRepairLimit;
  bool wrote_ = false;  // the attempt set a decision
};

class MoveFloatKnapsack final : public Move {
public:
  // Amplifiable; named "MoveFloatKnapsack". `termLimit` bounds the number
  // of consecutive children scanned per attempt ("moveKnapsackSize").
  MoveFloatKnapsack(int copyCount, BasicMoveStructure& structure, std::uint32_t termLimit);

  bool apply(HeuristicPulsar* pulsar) override;
  double ratio() const override { return 0.1; }
  // Move's outcome handling, then the candidate list is emptied.
  void onOutcome(MoveOutcome outcome, bool record) override;

  // A term of the drawn sum that the attempt fills: its child position and
  // the value it starts from.
  using Candidate = std::pair<std::uint32_t, double>;
  const std::vector<Candidate>& candidates() const noexcept { return candidates_; }
  // The sum drawn by the last attempt; all ones before the first.
  NodeIndex lastSum() const noexcept { return lastSum_; }

private:
  BasicMoveStructure* structure_;
  std::uint32_t termLimit_;
  NodeIndex lastSum_ = ~NodeIndex{0};
  std::vector<std::uint32_t> order_;  // candidate indices in filling order
  std::vector<Candidate> candidates_;
  std::vector<double> gains_;  // per candidate: the cost saved per unit of the sum
};

class MoveFloatBinPacking final : public Move {
public:
  // Amplifiable; named "MoveFloatBinPacking". `termLimit` bounds both the
  // positions scanned for a term and the equality links measured for it
  // ("moveBinPackingSize").
  MoveFloatBinPacking(int copyCount, BasicMoveStructure& structure, std::int32_t termLimit);

  bool apply(HeuristicPulsar* pulsar) override;

  // How far the child at `position` of `sum` may move in direction
  // `direction` (> 0 up, <= 0 down) from its committed value: 0 for a child
  // that is no float decision or has no room. Draws the first equality
  // link measured when the decision has several.
  double room(NodeIndex sum, std::uint32_t position, int direction);
  // The sum drawn by the last attempt; all ones before the first.
  NodeIndex lastSum() const noexcept { return lastSum_; }

private:
  // A child position of `sum` other than the child node `excluded`, found
  // by a bounded cyclic scan from a drawn start, whose room in `direction`
  // is positive; `shift` receives direction times that room. -1 when none.
  std::int32_t pickTerm(NodeIndex sum, int direction, NodeIndex excluded, double& shift);

  BasicMoveStructure* structure_;
  std::int32_t termLimit_;
  NodeIndex lastSum_ = ~NodeIndex{0};
};

// The ejection-chain loop shared by MoveEjectionChain and MoveBinPacking;
// the two differ in how an attempt starts and which constraints the linking
// step joins.
class TrackedChainMove : public Move {
public:
  double ratio() const override { return 1.0 / (2.0 * static_cast<double>(stepLimit_)); }
  // Undoes every pending flip of the structure on a rejected or infeasible
  // outcome, then records and commits or rolls back as Move does.
  void onOutcome(MoveOutcome outcome, bool record) override;

  std::uint32_t targetingRate() const noexcept { return rate_; }
  std::uint32_t stepLimit() const noexcept { return stepLimit_; }
  std::uint32_t linkDelay() const noexcept { return linkDelay_; }
  std::uint32_t flipLimit() const noexcept { return flipLimit_; }
  std::uint32_t violationSlack() const noexcept { return violationSlack_; }
  std::uint32_t failureLimit() const noexcept { return failureLimit_; }

protected:
  // Not amplifiable. The arguments follow the structure in this order:
  // targeting rate (a percentage), step limit, link delay, flip limit,
  // violation slack and failure limit.
  TrackedChainMove(int copyCount, AutonomousStructure& structure, std::uint32_t rate, std::uint32_t stepLimit,
                   std::uint32_t linkDelay, std::uint32_t flipLimit, std::uint32_t violationSlack,
                   std::uint32_t failureLimit);

  // The loop after the start: repairs violated constraints, undoing drawn
  // flips while too many are pending with too many violations, until
  // nothing is violated, the step limit passes or too many repairs fail;
  // then writes the pending flips into the context when there are some and
  // no more constraints are violated than `startViolations`.
  bool runChain(std::uint32_t startViolations);
  // Links two violated constraints through a decision below both; true
  // when it flipped one. The ejection chain draws both, the bin-packing
  // chain joins its start constraint to a drawn one.
  virtual bool linkingStep() = 0;
  // Joins the trackers `first` and `second` (different tracker indices):
  // walks each down toward its repair until it reaches a tracker over
  // decisions, then flips the first decision the two share.
  bool linkTrackers(std::uint32_t first, std::uint32_t second);
  // The violated constraint with the fewest non-zero repair options, from
  // a bounded cyclic scan; kNoTracker when none can be repaired.
  std::uint32_t pickRepairableViolated();
  // A random tracked parent of the tracked node of tracker `index`;
  // kNoTracker when it has none.
  std::uint32_t drawTrackedParent(std::uint32_t index);
  // A decision chosen by the targeting manager and its tracker index;
  // kNoTracker when the decision is not a tracked boolean.
  std::uint32_t targetedTracker();
  // The percent draw against the targeting rate (no draw at rate 0).
  bool drawTargeting();
  // One repair of tracker `index`: moves its value toward true.
  bool repair(std::uint32_t index, bool onlyRepairing);

  AutonomousStructure& structure() const noexcept { return *structure_; }

  // Scanned violated constraints after which the scan stops once it holds
  // a repairable one.
  static constexpr std::uint32_t kScanLimit = 100;

private:
  // Walks from tracker `index` toward the trackers over decisions; the
  // tracker reached, or kNoTracker.
  std::uint32_t walkToDecisions(std::uint32_t index);

  AutonomousStructure* structure_;
  std::uint32_t rate_;
  std::uint32_t stepLimit_;
  std::uint32_t linkDelay_;
  std::uint32_t flipLimit_;
  std::uint32_t violationSlack_;
  std::uint32_t failureLimit_;

protected:
  std::vector<std::uint32_t> scratch_;
};

class MoveEjectionChain final : public TrackedChainMove {
public:
  // Named makeMoveName(stepLimit, "EjectionChain").
  MoveEjectionChain(int copyCount, AutonomousStructure& structure, std::uint32_t rate, std::uint32_t stepLimit,
                    std::uint32_t linkDelay, std::uint32_t flipLimit, std::uint32_t violationSlack,
                    std::uint32_t failureLimit);

  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool linkingStep() override;
  // The targeted decision's tracker takes a step, then trackers reached
  // upward through drawn tracked parents take the other steps.
  void targetedStart();
};

class MoveBinPacking final : public TrackedChainMove {
public:
  // Named makeMoveName(stepLimit, "BinPacking").
  MoveBinPacking(int copyCount, AutonomousStructure& structure, std::uint32_t rate, std::uint32_t stepLimit,
                 std::uint32_t linkDelay, std::uint32_t flipLimit, std::uint32_t violationSlack,
                 std::uint32_t failureLimit);

  bool apply(HeuristicPulsar* pulsar) override;

  // The tracked constraint the last attempt started from; kNoTracker when
  // none.
  std::uint32_t startConstraint() const noexcept { return start_; }

private:
  bool linkingStep() override;
  // Climbs from the targeted decision through drawn tracked parents and
  // moves the last one reached; returns that tracker (kNoTracker when the
  // decision is not tracked).
  std::uint32_t targetedStart();

  std::uint32_t start_;
};

}  // namespace vorlan
