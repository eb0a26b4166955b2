// "MoveSetExclusionGauge": for models in which a node (a set decision or a
// collection family of sets) must hold between a minimum and a maximum of
// the values of a list (an exclusion gauge, ExclusionGauges.h), one held
// gauge value A and one gauge value B the node lacks change places: the
// sets of the gauge's node that carry A give A up and take B, and the sets
// of a partition or cover family linked to the node that hold B give B up
// and take A, so that the family keeps every value placed.
//
// The count of held values is kept within the gauge's bounds: a node
// holding every gauge value only gives one up when its minimum allows, a
// node at its maximum only takes one in exchange for another. Every
// addition respects the packing limits of the receiving set (a checker
// started from the set's tentative content); a needed value never leaves a
// set. apply returns false on a refusal; sets changed before a late
// refusal stay changed until the caller rolls back.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;
class ExclusionGauges;
struct ExclusionGauge;

class MoveSetExclusionGauge final : public Move {
public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  MoveSetExclusionGauge(int weight, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The model has a set decision and the record holds an exclusion gauge.
  static bool isApplicable(const CollectionVarMoveStructure& structure);

  // What the last apply chose (for inspection).
  std::uint32_t valueOut() const noexcept { return valueOut_; }
  std::uint32_t valueIn() const noexcept { return valueIn_; }

private:
  // The sets of `family` whose tentative value holds the value.
  void holdersOf(NodeIndex family, std::uint32_t value, std::vector<NodeIndex>& out) const;
  // Removes `out` (when given) and adds `in` (when given) in every set.
  bool exchange(const std::vector<NodeIndex>& sets, std::uint32_t out, std::uint32_t in);

  std::vector<std::uint32_t> held_;
  std::vector<std::uint32_t> free_;
  bool isSetNode_ = false;
  const ExclusionGauge* gauge_ = nullptr;
  std::int64_t linked_ = -1;
  std::vector<NodeIndex> takeOutSets_;
  std::vector<NodeIndex> linkedSets_;
  std::uint32_t valueOut_ = kNone;
  std::uint32_t valueIn_ = kNone;
  CollectionVarMoveStructure* structure_;
};

}  // namespace vorlan
