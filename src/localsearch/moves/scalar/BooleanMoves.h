// Moves on boolean decisions. Each attempt only writes tentative values
// and marks what it changed; the search loop evaluates, judges and has the
// move commit or roll back (Move::onOutcome).
//
//   MoveSimpleKFlip  flips k booleans drawn among all boolean decisions of
//                    the optimized priority level;
//   MoveKFlip        flips k booleans drawn among those in no fixed sum;
//   MoveKSwap        flips k booleans of at most one fixed sum, each with a
//                    partner of one of its sums, so that the sum keeps its
//                    value;
//   MoveToSlack      moves up to k assignments of sums fixed to one onto
//                    their slack decision, while the solution is infeasible;
//   MoveKBalance     for k valued nodes, flips a boolean that raises the
//                    node and one that lowers it.
//
// The simple flip, flip and swap moves ask the targeting manager for their
// first decisions in `targetingRate` percent of their attempts (a rate of 0
// draws nothing for it). A target that is not a boolean decision is
// ignored: flipping it as 1 - t could leave its domain. The moves then
// fall back to their random choice.
//
// A decision is admissible when its priority level is at most the
// optimized one; moves leave the others alone. Every random number comes
// from the structure's generator; a draw among fewer than two candidates
// consumes nothing, so a seed replays the same attempts. An attempt costs
// O(k) besides the sampler and allocates nothing after the first.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveFixedFields;
class BasicMoveStructure;
class TargetingManager;

// The bonus of a boolean move of size k: 4 for k = 1, 2 for k = 2, 1 else.
double booleanMoveBonus(std::uint32_t k) noexcept;

class MoveSimpleKFlip : public Move {
public:
  // The structure and the manager must outlive the move. No test of the
  // rate: a rate of 100 or more always asks, one of 0 or less never does.
  MoveSimpleKFlip(std::uint32_t k, int copies, std::int32_t targetingRate, BasicMoveStructure& structure,
                  TargetingManager& targeting);

  // False when fewer than k boolean decisions are admissible, and when no
  // admissible decision was drawn; a drawn decision with equal bounds
  // counts although it does not change.
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return booleanMoveBonus(k_); }

private:
  std::uint32_t k_;
  std::int32_t targetingRate_;
  std::vector<std::uint32_t> positions_;  // scratch, capacity k
  TargetingManager* targeting_;
};

class MoveKFlip : public Move {
public:
  // Throws KernelError "Targeting rate must be smaller than 100." for a rate
  // above 100. The structure and the manager must outlive the move.
  MoveKFlip(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
            TargetingManager& targeting);

  // False when there are fewer than k flip candidates. Else flips up to k
  // booleans: targeted ones in no fixed sum first (k requests, when the
  // rate draw says so), then as many admissible random candidates as the
  // targeted ones left to k.
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return booleanMoveBonus(k_); }

protected:
  // For the sibling moves, which set their own name.
  MoveKFlip(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
            TargetingManager* targeting, const char* baseName);

  const BasicMoveFixedFields& fixedFields() const noexcept;
  std::uint32_t k() const noexcept { return k_; }
  // The percent draw against the rate; no draw for a rate of 0.
  bool drawsTargeting();
  // The manager's proposal when it is a boolean decision.
  bool targetBoolean(NodeIndex& decision);
  // m distinct positions of [0, n) in the scratch vector, in draw order.
  const std::vector<std::uint32_t>& sample(std::uint32_t n, std::uint32_t m);

private:
  std::uint32_t targetedFlips(std::uint32_t attempts);
  void randomFlips(std::uint32_t m);

  std::uint32_t k_;
  std::vector<std::uint32_t> positions_;  // scratch, capacity k
  std::uint32_t targetingRate_;
  BasicMoveStructure* structure_;
  TargetingManager* targeting_;  // null for moves that never target
};

class MoveKSwap final : public MoveKFlip {
public:
  // As MoveKFlip, with its rate check.
  MoveKSwap(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
            TargetingManager& targeting);

  // False when there are fewer than 2k swap candidates (no draw made).
  // Else swaps up to k admissible candidates (a targeted one first, when
  // the rate draw says so and it lies in a sum and in at most one fixed
  // sum): each is flipped with a partner, a child of one of its sums that
  // had the other committed value, so that the sum keeps its value. A
  // candidate in a fixed sum is paired in that sum, another one in a random
  // admissible sum of its own; without a partner it is flipped alone. A
  // pair that would touch a decision already changed by this attempt is
  // skipped.
  bool apply(HeuristicPulsar* pulsar) override;

private:
  static constexpr NodeIndex kNoPartner = ~NodeIndex{0};

  void swapWithPartner(NodeIndex decision);
  // The partner's node, or kNoPartner.
  NodeIndex drawPartner(NodeIndex decision);
};

class MoveToSlack final : public MoveKFlip {
public:
  // Never targets.
  MoveToSlack(std::uint32_t k, int copies, BasicMoveStructure& structure);

  // While the committed solution violates nothing: takes itself out of its
  // pool until the next statistics period (the adaptive selector gives it
  // no entries) and returns false; also false without slack pairs. Else,
  // k times: draws a sum fixed to one with a slack decision, flips a child
  // drawn among the sum's decrease candidates unless it is the slack, and
  // flips the slack when its committed value is 0.
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveKBalance final : public Move {
public:
  // The structure must outlive the move.
  MoveKBalance(std::uint32_t k, int copies, BasicMoveStructure& structure);

  // False when fewer than k valued nodes (former decisions and expressions)
  // sit at the optimized level, and when nothing changed. For k of them
  // drawn at random: finds a decision whose change lowers the node and one
  // whose change raises it, and flips both when they differ. A node is
  // skipped when either search fails or finds a decision that is not
  // boolean.
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return booleanMoveBonus(k_); }

private:
  std::uint32_t k_;
  std::vector<std::uint32_t> positions_;  // scratch, capacity k
};

}  // namespace vorlan
