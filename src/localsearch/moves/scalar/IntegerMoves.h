// Moves on integer decisions: small steps up or down, uniform redraws,
// jumps to a bound, and paired steps inside integer sums.
//
// Every move only sets tentative values through the evaluation context and
// marks what it changes; the search loop judges the attempt and the Move
// base commits or rolls back. An attempt answers whether the commit engine
// holds a modified decision afterwards, so an attempt whose every change was
// clamped away reports false, and false at once when there are too few
// candidates (no random number is drawn then).
//
// Decisions are drawn among the integer decisions at the optimized priority
// level (a prefix of the model's category), or for the swap among the
// integer decisions that sit in an integer sum and in at most one fixed one.
// In part of the attempts (the targeting rate, a percentage) a move first
// asks the targeting manager for a decision and a value; a proposal that is
// not an integer decision is ignored, a used one replaces one of the k
// drawn decisions (the small flip and the redraw set the proposed value,
// clamped to the decision's bounds).
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveFixedFields;
class BasicMoveStructure;
class TargetingManager;

// Shared state of the integer moves: the move structure (context, fixed
// fields and the generator every draw comes from), the targeting manager
// and the scratch positions of one attempt. Both must outlive the move.
class IntegerMoveBase : public Move {
public:
  // 4.0, 2.0 and 1.0 for k = 1, 2 and more.
  double bonus() const override;
  std::uint32_t k() const noexcept { return k_; }
  std::uint32_t targetingRate() const noexcept { return rate_; }

protected:
  IntegerMoveBase(int copyCount, std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                  TargetingManager& targeting);

  // The priority level of the node is at most the optimized one.
  bool isAdmissible(NodeIndex node) const;
  bool isIntegerDecision(NodeIndex node) const;
  // The integer decisions at the optimized priority level.
  std::uint32_t nbIntegerDecisions() const;
  NodeIndex integerDecision(std::uint32_t position) const;
  // Whether a percent draw falls below the targeting rate; draws nothing
  // when the rate is 0.
  bool drawsTargeting();
  // Asks the targeting manager for an integer decision and, when `value`
  // is given, a value for it. False when nothing is proposed or the
  // proposal is not an integer decision.
  bool targetInteger(NodeIndex& decision, double* value);
  // Writes m distinct positions below n, in the order drawn, into the
  // scratch positions.
  void samplePositions(std::uint32_t n, std::uint32_t m);
  // The opening of the moves that change k integer decisions: a proposal
  // from the targeting manager when the rate draw says so, then the
  // positions of the k decisions, or k - 1 when a proposal takes the place
  // of one. True when `targeted` and `target` hold a proposal.
  bool targetAndSample(std::uint32_t n, NodeIndex& targeted, double& target);
  bool anyDecisionModified() const;

  const BasicMoveFixedFields& fields() const noexcept { return *fields_; }

  std::vector<std::uint32_t> positions_;

private:
  std::uint32_t k_;
  std::uint32_t rate_;
  const BasicMoveFixedFields* fields_;
  TargetingManager* targeting_;
};

// k integer decisions, each moved one step up or down: up from its lower
// bound, down from its upper bound, else by a fair draw.
class MoveIntSmallFlip final : public IntegerMoveBase {
public:
  MoveIntSmallFlip(int copyCount, std::uint32_t k, std::int32_t step, std::uint32_t rate,
                   BasicMoveStructure& structure, TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t step_;
};

// k integer decisions, each redrawn uniformly over its bounds.
class MoveIntSimpleKFlip final : public IntegerMoveBase {
public:
  MoveIntSimpleKFlip(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                     TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
};

// k integer decisions, each sent to the bound it is not at (to a drawn one
// when it is at neither).
class MoveIntFlipToBound final : public IntegerMoveBase {
public:
  static constexpr int kCopyCount = 10;
  MoveIntFlipToBound(std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                     TargetingManager& targeting);
  double bonus() const override { return 1.0; }
  bool apply(HeuristicPulsar* pulsar) override;
};

// k swap candidates, each moved by one with a partner child of one of its
// integer sums moved the other way, drawn among the sum's committed
// candidates of the opposite direction.
class MoveIntKSwap : public IntegerMoveBase {
public:
  // Throws KernelError "Targeting rate must be smaller than 100." for a
  // rate above 100.
  MoveIntKSwap(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
               TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;

protected:
  // The swap candidates: integer decisions in an integer sum and in at most
  // one fixed one.
  const std::vector<NodeIndex>& swapCandidates() const;
  bool isSwapCandidate(NodeIndex decision) const;
  // Moves the partner of d, drawn in one of d's integer sums, by `amount`.
  // Nothing when d is not admissible or no partner is found.
  void movePartner(NodeIndex decision, double amount);

private:
  void swapStep(NodeIndex decision);
};

}  // namespace vorlan
