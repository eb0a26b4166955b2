// Moves that change only the presence of optional interval decisions: each
// flipped interval keeps its tentative start and end and takes the opposite
// presence. The k-flip works over every optional interval of the model;
// the swap and the flip inside an alternative (a sum of presences of
// optional intervals) draw from the present and absent sides of one
// alternative family, so that the swap keeps the alternative's value and
// the flip keeps it within its bounds.
//
// apply answers whether the commit engine holds a modified decision
// afterwards, and false at once, drawing nothing, when the move has too few
// candidates. What a failed attempt already wrote is rolled back by its
// outcome.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class IntervalMoveFixedFields;

// Flips the presence of k optional intervals drawn among all of them,
// present and absent alike. In part of the attempts (the targeting rate)
// the first interval is a targeted one; a proposal that is not an optional
// interval decision fails the attempt, a usable one takes the place of one
// of the k drawn intervals, and an interval drawn twice flips once.
class MoveIntervalKFlipPresence final : public Move {
public:
  // Named "<k>-IntervalKFlipPresence". k at least 1.
  MoveIntervalKFlipPresence(std::uint32_t k, int weight, std::int32_t targetingRate, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  // 4.0, 2.0 and 1.0 for k = 1, 2 and more.
  double bonus() const override;

  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  std::int32_t targetingRate_;
  std::vector<std::uint32_t> indices_;
  const IntervalMoveFixedFields* fields_;
  IntervalMoveStructure* structure_;
};

// In a uniformly drawn alternative family, k absent members become present
// and k present ones absent. Fails when the family has fewer than k members
// on either side.
class MoveIntervalKSwapAlternative final : public Move {
public:
  // Named "<k>-IntervalSwapAlternative". k at least 1.
  MoveIntervalKSwapAlternative(std::uint32_t k, int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  IntervalMoveStructure* structure_;
  IntervalFamilySampler sampler_;
  std::vector<NodeIndex> present_;
  std::vector<NodeIndex> absent_;
};

// In a uniformly drawn alternative family, k absent members become present
// or k present ones absent, whichever keeps the alternative's tentative
// value within its bounds (a fair draw when both do; nothing changes when
// neither does). Fails when the alternative's value is negative or NaN.
class MoveIntervalKFlipAlternative final : public Move {
public:
  // Named "<k>-IntervalFlipAlternative". k at least 1.
  MoveIntervalKFlipAlternative(std::uint32_t k, int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  IntervalMoveStructure* structure_;
  IntervalFamilySampler sampler_;
  std::vector<NodeIndex> picks_;
};

}  // namespace vorlan
