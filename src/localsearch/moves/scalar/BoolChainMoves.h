// Moves that change several boolean decisions at once along the boolean
// sums that hold them, for two shapes of sums:
//
// - unit sums (sums of booleans fixed to exactly one: the rows of an
//   assignment). MoveKScramble, MoveKRoll and MoveKMirror take a window of
//   consecutive unit sums and permute, rotate or reverse which operand is 1
//   in each of them. Every 1 that leaves a sum r for a sum t is taken out of
//   r, its decision's partner sum P (another sum holding it, preferably a
//   fixed one) loses it, and a decision shared by P and t takes it over, so
//   P keeps its value too: on a two-sided assignment the columns stay
//   balanced.
// - "at least one" sums (usage sums: a comparison that is no constraint
//   asks whether the sum is positive, so the sum tells whether a resource
//   is used). MoveClear empties a used one; MoveTransfer moves its operands
//   into other used sums that still have room. Each operand taken out is
//   made up for in its partner sum.
//
// Every attempt only sets tentative values and marks the decisions it
// flips; the search evaluates, then the move commits or rolls back through
// Move::onOutcome. No decision is flipped twice in one attempt: a decision
// already marked dirty is left alone. The candidate sets of the sums
// describe the committed values, so they are read as they were before the
// attempt.
//
// A node is admissible when its priority level is at most the optimized
// one; a category counted "at the current level" holds its members of
// admissible level, in category order. Every random number comes from the
// structure's generator.
#pragma once

#include <cstdint>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveFixedFields;
class BasicMoveStructure;
class TargetingManager;

// A sum picked by a chain move and a direction flag whose meaning depends
// on the pick (see each picker). sum = kNone when there is none.
struct SumChoice {
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::uint32_t sum = kNone;
  std::uint8_t flag = 0;
  bool found() const noexcept { return sum != kNone; }
};

// A window of unit-sum positions (first, last), in either order; (0, 0)
// when there is no window.
using ChainWindow = std::pair<std::uint32_t, std::uint32_t>;

class MoveChain : public Move {
public:
  // Throws KernelError "Invalid k-chain. k must be >= 1" for k = 0. Names
  // the move k-Path; the derived moves rename themselves. Not amplifiable.
  // The structure and the manager must outlive the move.
  MoveChain(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
            TargetingManager& targeting);

  // 4 for k = 2, 2 for k = 3, 1 otherwise.
  double bonus() const override;

  std::uint32_t k() const noexcept { return k_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  // Decisions flipped by the last attempt.
  std::int32_t flipCount() const noexcept { return flipCount_; }

  // A run of two to min(size, n) consecutive unit sums of the current
  // level (n of them) from a random start in a random direction. Every sum
  // of the run has exactly one committed operand at 1, and no two
  // neighbours share their smallest or largest operand (first == first,
  // first == last either way, last == last). (0, 0) for n <= 1 (no draw)
  // and when no neighbour of the start qualifies.
  ChainWindow pickChainWindow(std::uint32_t size);
  // A used "at least one" sum: targeted first in targetingRate percent of
  // the attempts, else drawn among the used ones; flag 0, or 1 for a
  // targeted decision that is an increase candidate of the sum. False when
  // there is none or the drawn one is not admissible.
  bool pickSourceSum(SumChoice& out);
  // Up to five tries of: a decision from the targeting manager, then a
  // sum of linkedUsageSum; true once that sum is an "at least one" sum.
  bool pickTargetedSourceSum(SumChoice& out);
  // An admissible not fixed boolean sum holding the decision (flag 1 when
  // the decision is an increase candidate of it); false when none.
  bool linkedUsageSum(NodeIndex decision, SumChoice& out);
  // Uniformly among the used "at least one" sums (the complement of the
  // structure's zero sums), flag 0; kNone when there is none or the drawn
  // one is not admissible.
  SumChoice pickNonZeroUsageSum();
  // Another admissible boolean sum holding the operand at `position` of
  // `sum`: a fixed one when there is, else a not fixed one. The flag tells
  // whether the decision is a decrease candidate of the partner (it is at
  // 1 there). False when there is none.
  bool pickPartnerSum(NodeIndex sum, std::uint32_t position, SumChoice& out);
  // Flips the operand at `position` of `sum` unless it is already dirty or
  // not admissible; counts it, also when its bounds are equal and it keeps
  // its value.
  bool flipOperand(NodeIndex sum, std::uint32_t position);
  // The same for a decision, without the admissibility test.
  bool flipDecision(NodeIndex decision);

protected:
  BasicMoveStructure& structure() const noexcept { return *structure_; }
  const BasicMoveFixedFields& fixedFields() const noexcept;
  // Moves the 1 of unit sum `from` to unit sum `to` through the partner of
  // from's decision at 1; false at the first failed pick.
  bool reassign(NodeIndex from, NodeIndex to);
  // The unit sum at position p of the category.
  NodeIndex unitSumAt(std::uint32_t position) const;
  bool isAdmissible(NodeIndex node) const;
  // A random decrease (or increase) candidate of `node` drawn with the
  // structure's generator; Node::kNoCandidate when none.
  std::uint32_t randomCandidate(NodeIndex node, bool decrease);
  // The count of the category's members of admissible level.
  std::uint32_t unitSumCount() const;
  std::uint32_t usageSumCount() const;

  std::uint32_t k_;
  std::uint32_t targetingRate_;
  BasicMoveStructure* structure_;
  TargetingManager* targeting_;
  std::int32_t flipCount_ = 0;
};

// A uniform random permutation of which operand is 1 over a window of up to
// k unit sums. Named k-Scramble.
class MoveKScramble final : public MoveChain {
public:
  MoveKScramble(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                TargetingManager& targeting);
  ~MoveKScramble() override;
  // False without a window, when the permutation drawn is the identity and
  // when a 1 cannot be moved.
  bool apply(HeuristicPulsar* pulsar) override;

private:
  IndexedPermutation remainingTargets_;
};

// A rotation by up to `step` positions of which operand is 1 over a window
// of between minSize and k unit sums. Named step-k-Roll, with minSize in
// front when it differs from k (3-8-1-Roll).
class MoveKRoll final : public MoveChain {
public:
  MoveKRoll(std::uint32_t minSize, std::uint32_t k, std::uint32_t step, int copies, std::uint32_t targetingRate,
            BasicMoveStructure& structure, TargetingManager& targeting);
  // 8 / k for k >= 8, else 1.
  double ratio() const override;
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t step() const noexcept { return step_; }
  std::uint32_t minSize() const noexcept { return minSize_; }

private:
  // The cycle of window [s, e] through position l with signed shift h.
  bool rollCycle(std::int64_t s, std::int64_t e, std::int64_t l, std::int64_t h);

  std::uint32_t step_;
  std::uint32_t minSize_;
};

// A reversal of which operand is 1 over a window of between minSize and k
// unit sums. Named k-Mirror, with minSize in front when it differs from k
// (2-9-Mirror).
class MoveKMirror final : public MoveChain {
public:
  MoveKMirror(std::uint32_t minSize, std::uint32_t k, int copies, std::uint32_t targetingRate,
              BasicMoveStructure& structure, TargetingManager& targeting);
  // 8 / k for k >= 8, else 1.
  double ratio() const override;
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t minSize() const noexcept { return minSize_; }

private:
  std::uint32_t minSize_;
};

// Moves the operands of a used "at least one" sum into other used ones
// that have room, each balanced in its partner sum: the operand's partner
// gains the decision it shares with the target. The targets are drawn
// among the used sums other than the source, a new one whenever the
// current one is full (its upper bound less its committed value, less the
// coefficients of what it received). False when an operand taken out finds
// no place, as its partner would be left short. Named Transfer.
class MoveTransfer final : public MoveChain {
public:
  MoveTransfer(int copies, std::uint32_t targetingRate, BasicMoveStructure& structure, TargetingManager& targeting);
  double ratio() const override { return 0.1; }
  bool apply(HeuristicPulsar* pulsar) override;

private:
  // Flips the operand shared by the partner (direction flag) and the
  // target (an increase candidate there) and uses up its room.
  bool transferTo(const SumChoice& partner);
  // A used "at least one" sum other than the source, drawn uniformly
  // (flag 1); none when there is none or it is not admissible. The source
  // cannot take back the operands it gives away.
  SumChoice pickOtherUsedSum();

  SumChoice source_;
  SumChoice target_;
  double remainingSlack_ = 0;
};

// Empties a used "at least one" sum; each operand taken out is replaced in
// its partner sum by another of its operands, drawn among the partner's
// candidates in the other direction. False when a partner cannot be
// rebalanced. Named Clear.
class MoveClear final : public MoveChain {
public:
  MoveClear(int copies, std::uint32_t targetingRate, BasicMoveStructure& structure, TargetingManager& targeting);
  double ratio() const override { return 0.1; }
  bool apply(HeuristicPulsar* pulsar) override;
};

// A roll of the given size and step can run: size >= 2, step <= size / 2
// and the model has at least `size` unit sums.
bool largeRollApplicable(std::uint32_t size, std::uint32_t step, const BasicMoveFixedFields& fixedFields);

}  // namespace vorlan
