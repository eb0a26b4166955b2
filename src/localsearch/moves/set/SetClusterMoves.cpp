/*
 * Picks two linked sets, draws k element arrays they share, and gives each value a signed score
 * against a random hyperplane, by which SetExchange divides the values again. apply draws
 * everything first: the pair, the arrays in dimensions_, the weights in weights_, then the
 * threshold. The edits are left to the final exchange, so an early false leaves both sets as they
 * were. weightedSum scores the threshold and the values alike.
 */
#include "localsearch/moves/set/SetClusterMoves.h"

#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/groups/SetClusterHelpers.h"
#include "localsearch/collections/groups/SetExchange.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

template <std::int32_t Mode>
MoveSetCluster<Mode>::MoveSetCluster(std::string name, int weight, std::uint32_t targetingRate,
                                     CollectionVarMoveStructure& structure, std::uint32_t k)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      k_(k) {
  name_ = std::move(name);
}

// These tests look at the model as a whole. That some collection reads k arrays does not mean the
// drawn pair shares k, so apply checks the pair again through commonArrays. The null test on
// elementArrays must stay ahead of maxArrays.
template <std::int32_t Mode>
bool MoveSetCluster<Mode>::isApplicable(const CollectionVarMoveStructure& structure, std::uint32_t k) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const KernelDag& kernel = fields.kernel();
  return k > 0 && fields.elementArrays != nullptr && fields.elementArrays->maxArrays() >= k &&
         fields.linkedSets.count() > 1 && kernel.aggregate(KernelAggregate::CollectionConstraints).count() > 0 &&
         kernel.category(KernelCategory::SetDecisions).count() > 1;
}

template <std::int32_t Mode>
double MoveSetCluster<Mode>::weightedSum(const std::vector<double>& weights, const std::vector<double>& coordinates) {
  const std::size_t n = weights.size();
  double sum = 0;
  std::size_t i = 0;
  // The four products are added together before they join sum, and floating-point rounding depends
  // on that grouping, so a plain loop could give other last digits. Six weights take one group of
  // four, then terms 4 and 5 singly.
  for (; i + 4 <= n; i += 4) {
    sum += weights[i] * coordinates[i] + weights[i + 1] * coordinates[i + 1] + weights[i + 2] * coordinates[i + 2] +
           weights[i + 3] * coordinates[i + 3];
  }
  for (; i < n; ++i) sum += weights[i] * coordinates[i];
  return sum;
}

template <std::int32_t Mode>
bool MoveSetCluster<Mode>::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionVarMoveStructure& structure = *structure_;
  const ElementArrayRegistry* registry = structure.fixedFields().elementArrays;
  if (registry == nullptr || k_ == 0) return false;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  if (!set_move_picks::pickFirstSetOfSlot(structure) || picker.picked.empty()) return false;
  const NodeIndex c = picker.picked.back();
  if (!picker.pickSetNeighbor(c) || picker.picked.back() == c) return false;
  const NodeIndex d = picker.picked.back();
  registry->commonArrays(c, d, k_, random(), dimensions_);
  if (dimensions_.size() < k_) return false;
  const std::vector<ElementArray>& arrays = registry->arrays();
  weights_.clear();
  randomCoefficients(k_, random(), weights_);
  std::vector<double> point(dimensions_.size());
  const auto score = [&](std::uint32_t v) {
    for (std::size_t i = 0; i < k_; ++i) point[i] = arrays[dimensions_[i]].at(v);
    return weightedSum(weights_, point);
  };
  double threshold = 0;
  if constexpr (Mode == 0) {
    // Through the point of a value of the shortest array (the first of
    // equal ones).
    std::uint32_t shortest = arrays[dimensions_[0]].size;
    // The smallest size bounds the draw below, so the drawn index lies within each of the shared
    // arrays.
    for (const std::uint32_t a : dimensions_) {
      if (arrays[a].size < shortest) shortest = arrays[a].size;
    }
    threshold = score(random().below(shortest));
  } else {
    // Through a random point of the box: one draw per shared array.
    for (std::size_t i = 0; i < dimensions_.size(); ++i) {
      const ElementArray& a = arrays[dimensions_[i]];
      const auto u = static_cast<float>(random().uniform(0.0, 1.0));
      point[i] = a.minimum + (a.maximum - a.minimum) * static_cast<double>(u);
    }
    threshold = weightedSum(weights_, point);
  }
  // The lower of the two costs wins: a score of 5 against a threshold of 3 gives (2, -2), which
  // favours d.
  const SetExchange::Scorer scorer = [&](std::uint32_t v) {
    const double s = score(v);
    return std::make_pair(s - threshold, threshold - s);
  };
  SetExchange(structure).exchange(c, d, scorer);
  return true;
}

// The member definitions are visible only in this unit and the header declares both instantiations
// extern, so other units link against these two.
template class MoveSetCluster<0>;
template class MoveSetCluster<1>;

}  // namespace vorlan
