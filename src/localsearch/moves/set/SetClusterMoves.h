// The cluster moves: two linked sets re-split between them by a random
// hyperplane over k coordinate arrays both sets read at their elements.
// The score of a value is the weighted sum of its k coordinates (weight 1
// alone for k = 1, else each weight uniform in [-1, 1]); values scoring
// above the threshold go to the second set, values below it to the first
// (SetExchange keeps fixed values, groups, sizes and packing limits).
//
// - Mode 0 ("MoveSetClusterDiscrete<k>D"): the hyperplane passes through
//   the point of a random value of the shortest shared array.
// - Mode 1 ("MoveSetClusterRange<k>D"): it passes through a random point of
//   the box spanned by the arrays' ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;

template <std::int32_t Mode>
class MoveSetCluster final : public Move {
  static_assert(Mode == 0 || Mode == 1, "mode 0 (discrete) or 1 (range)");

public:
  MoveSetCluster(std::string name, int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                 std::uint32_t k);
  // Some collection reads at least k arrays, at least two linked sets,
  // some partition, disjoint or cover node and at least two set decisions.
  static bool isApplicable(const CollectionVarMoveStructure& structure, std::uint32_t k);
  bool apply(HeuristicPulsar* pulsar) override;

  // The weighted sum of the first weights.size() coordinates: groups of
  // four terms in index order, then the rest one by one.
  static double weightedSum(const std::vector<double>& weights, const std::vector<double>& coordinates);

private:
  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  std::uint32_t k_;
  std::vector<std::uint32_t> dimensions_;
  std::vector<double> weights_;
};

extern template class MoveSetCluster<0>;
extern template class MoveSetCluster<1>;

}  // namespace vorlan
