// Moves that change scalar decisions by float steps:
//
//   MoveFloatSimpleKFlip  redraws k scalar decisions (boolean, integer or
//                         float): booleans flip, integers take a uniform
//                         value of their bounds, floats a uniform value in a
//                         window of relative size x around their committed
//                         value (a normal step when the width is infinite);
//   MoveFloatNormalKFlip  moves k float decisions by a normal step whose
//                         standard deviation is x times a quarter of the
//                         bound width (x when the width is infinite),
//                         clamped to the bounds;
//   MoveFloatBalance      moves a scalar decision and another operand of one
//                         of its float sums in opposite directions by the
//                         same amount of the sum, so the sum keeps its value.
//
// Each attempt only writes tentative values; the search loop judges it and
// Move::onOutcome commits or rolls back. In `targetingRate` percent of the
// attempts (no draw for a rate of 0) a move first asks the targeting manager
// for a decision; a proposal of another kind is ignored. A decision is
// admissible when its priority level is at most the optimized one.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveFixedFields;
class BasicMoveStructure;
class TargetingManager;

// 1.0 when x < 1, else 4.0, 2.0 and 1.0 for k = 1, 2 and more.
double floatFlipBonus(std::uint32_t k, double x) noexcept;

// What both k-flip moves hold: k, the targeting rate, the scratch positions
// of one attempt, the structure and the manager (both must outlive the
// move), and the relative size x.
class FloatKFlipBase : public Move {
public:
  double bonus() const override { return floatFlipBonus(k_, x_); }
  std::uint32_t k() const noexcept { return k_; }
  std::uint32_t targetingRate() const noexcept { return rate_; }
  double relativeSize() const noexcept { return x_; }

protected:
  FloatKFlipBase(int copyCount, std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                 TargetingManager& targeting, double x, const char* base);

  bool isAdmissible(NodeIndex node) const;
  // Whether a percent draw falls below the rate; no draw for a rate of 0.
  bool drawsTargeting();
  TargetingManager& targeting() const noexcept { return *targeting_; }
  bool anyDecisionModified() const;
  // Writes m distinct positions below n into the scratch positions.
  void samplePositions(std::uint32_t n, std::uint32_t m);

  std::vector<std::uint32_t> positions_;

private:
  std::uint32_t k_;
  std::uint32_t rate_;
  TargetingManager* targeting_;
  double x_;
};

class MoveFloatSimpleKFlip final : public FloatKFlipBase {
public:
  // Named "<k>-<x>-FloatSimpleFlip" (x in the default stream format). No
  // test of the rate.
  MoveFloatSimpleKFlip(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                       TargetingManager& targeting, double x);
  // False when fewer than k scalar decisions are at the optimized level;
  // otherwise whether some decision is modified. A targeted scalar decision
  // takes the proposed value through the between-visitor of the targeting
  // context, when admissible.
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveFloatNormalKFlip final : public FloatKFlipBase {
public:
  // Named "<k>-<x>-FloatNormalFlip". No test of the rate.
  MoveFloatNormalKFlip(int copyCount, std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                       TargetingManager& targeting, double x);
  // False when fewer than k float decisions are at the optimized level (all
  // of them when it is unset); otherwise whether some decision is modified.
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveFloatBalance final : public Move {
public:
  // Copy count 1, named "FloatBalance". No test of the rate.
  MoveFloatBalance(std::uint32_t rate, BasicMoveStructure& structure, TargetingManager& targeting);
  double bonus() const override { return 4.0; }
  // Whether an amount was transferred between the drawn decision and a
  // partner of one of its float sums; false, without changes, when either
  // is inadmissible, the partner is no decision, no float link is
  // admissible or neither direction has room.
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t targetingRate() const noexcept { return rate_; }

private:
  // Moves b up (t = 1) or down (t = -1) through its term and e the other way
  // by the same amount of the sum; false when the room is about 0 or NaN.
  bool transfer(NodeIndex b, double cb, NodeIndex e, double ce, double t);

  std::uint32_t rate_;
  BasicMoveStructure* structure_;
  TargetingManager* targeting_;
};

}  // namespace vorlan
