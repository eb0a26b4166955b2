// Moves that change decisions in pairs so that a quantity is kept: two
// integer decisions swap their values (the multiset of values is kept), an
// integer decision swaps its value with relatives found through the
// expression graph, swap candidates take new values while a partner child
// of one of their integer sums absorbs the change, or two float children of
// a float sum move by opposite amounts (the sums are kept).
//
// As every move, they only set tentative values. An integer attempt answers
// whether the commit engine holds a modified decision afterwards (false at
// once when there are too few decisions); the float attempt whether it
// changed a pair.
#pragma once

#include <cstdint>
#include <utility>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/IntegerMoves.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

// k pairs of distinct integer decisions at the optimized level swap their
// committed values, each clamped to its receiver's bounds.
class MoveIntKExchange final : public IntegerMoveBase {
public:
  // Throws KernelError "Targeting rate must be smaller than 100." for a
  // rate above 100. The rate is kept but not used.
  MoveIntKExchange(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                   TargetingManager& targeting);
  double bonus() const override { return 1.0; }
  bool apply(HeuristicPulsar* pulsar) override;

  // Gives x the committed value of y and y that of x. False, changing
  // nothing, unless both decisions have a non-empty domain (a NaN bound
  // counts as empty) holding their committed value.
  bool exchangeValues(NodeIndex x, NodeIndex y);
};

// One integer decision swaps its value with up to k relatives: integer
// decisions reached by climbing j levels in the expression graph and
// descending again. Levels that only wrap the child (a single operand, or
// constants beside it) are climbed without being counted.
class MoveIntKExchangeRelatives final : public IntegerMoveBase {
public:
  // Throws KernelError "Targeting rate must be smaller than 100." for a
  // rate above 100. The rate is kept but not used.
  MoveIntKExchangeRelatives(std::uint32_t k, std::uint32_t j, int copyCount, std::uint32_t rate,
                            BasicMoveStructure& structure, TargetingManager& targeting);
  double bonus() const override { return 1.0; }
  bool apply(HeuristicPulsar* pulsar) override;

  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // The node reached from x and the position, among its operands, of the
  // child the last step came from (kNone when no step was made).
  std::pair<NodeIndex, std::uint32_t> climb(NodeIndex x);
  // An admissible integer decision below `top`, never through the operand
  // at `excluded` of top itself; kNone when the descent finds none.
  NodeIndex descend(NodeIndex top, std::uint32_t excluded);

private:
  bool isAdmissibleInteger(NodeIndex node) const;
  // A step to this parent from the child at `position` counts as a level.
  bool countsAsLevel(NodeIndex parent, std::uint32_t position) const;

  std::uint32_t levels_;
};

// k swap candidates are redrawn over their bounds, and a partner child of
// one of their integer sums, drawn among the sum's committed candidates of
// the opposite direction, moves by the opposite amount.
class MoveIntKExchangeSum final : public MoveIntKSwap {
public:
  // Throws KernelError "Targeting rate must be smaller than 100." for a
  // rate above 100.
  MoveIntKExchangeSum(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                      TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Two float decision children of a float sum at the optimized level move in
// opposite directions by amounts that keep the sum: the drawn child by t
// through its coefficient, a partner drawn among the sum's committed
// candidates of the other direction by -t, t uniform up to the room both
// have within their bounds. In part of the attempts (the targeting rate)
// the drawn child is the one holding the smallest or the largest value.
class MoveFloatExchange final : public Move {
public:
  static constexpr int kCopyCount = 1;
  // Throws KernelError "Targeting rate must be smaller than 100." for a
  // rate above 100.
  MoveFloatExchange(std::uint32_t rate, BasicMoveStructure& structure);
  double bonus() const override { return 4.0; }
  bool apply(HeuristicPulsar* pulsar) override;

  // Moves the child at `position` of `sum` in `direction` (+1 or -1, on
  // the sum) and a partner the other way. False, changing nothing, when
  // either has no room or no distinct float partner is found.
  bool exchange(NodeIndex sum, std::uint32_t position, int direction);

private:
  const BasicMoveFixedFields* fields_;
  std::uint32_t rate_;
};

}  // namespace vorlan
