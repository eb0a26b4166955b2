// "MoveListExclusionGauge" and "MoveListExclusionGaugeRand": for models in
// which a node (a list decision or a collection family of lists) must hold
// between a minimum and a maximum of the values of a list (an exclusion
// gauge, ExclusionGauges.h), one held gauge value A and one gauge value B
// the node lacks change places: the lists of the gauge's node that carry A
// give A up and take B, and the lists of a partition or cover family
// linked to the node that hold B give B up and take A, so that the family
// keeps every value placed. A value entering a list goes where the value
// it replaces was (in place, appended when there was none), at a random
// position, or at its cheapest position under the list's distance
// ("MoveListExclusionGaugeBest", which refuses a list without a distance).
//
// The count of held values stays within the gauge's bounds: below its
// minimum a gauge never loses a value, above its maximum it never gains
// one. Every addition respects the packing limits of the receiving list; a
// needed value never leaves a list. apply returns false on a refusal;
// lists changed before a late refusal stay changed until the caller rolls
// back.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;
class ListMoveStructure;
struct ExclusionGauge;

class MoveListExclusionGauge final : public Move {
public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  enum InsertionMode : std::int32_t { kRandom = 0, kInPlace = 1, kBest = 2 };

  // `lists` (which holds the collection structure) must outlive the move.
  MoveListExclusionGauge(std::string name, int weight, ListMoveStructure& lists, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;

  // The model has a list decision and the record holds an exclusion gauge.
  static bool isApplicable(const CollectionVarMoveStructure& structure);
  // The same, and in the best-insertion mode the lists have a distance.
  static bool isApplicable(const ListMoveStructure& lists, std::int32_t mode);

  std::uint32_t valueOut() const noexcept { return valueOut_; }
  std::uint32_t valueIn() const noexcept { return valueIn_; }

private:
  // The lists of `family` holding the value, with its position in each.
  void holdersOf(NodeIndex family, std::uint32_t value, std::vector<std::pair<NodeIndex, std::int64_t>>& out) const;
  // Removes `out` (when given) and inserts `in` (when given) in every list.
  bool exchange(const std::vector<std::pair<NodeIndex, std::int64_t>>& lists, std::uint32_t out, std::uint32_t in,
                HeuristicPulsar* pulsar);
  std::int64_t positionOf(NodeIndex list, std::uint32_t value) const;

  std::vector<std::uint32_t> held_;
  std::vector<std::uint32_t> free_;
  const ExclusionGauge* gauge_ = nullptr;
  std::int64_t linked_ = -1;
  std::vector<std::pair<NodeIndex, std::int64_t>> gaugeSide_;
  std::vector<std::pair<NodeIndex, std::int64_t>> familySide_;
  std::uint32_t valueOut_ = kNone;
  std::uint32_t valueIn_ = kNone;
  ListMoveStructure* lists_;
  CollectionVarMoveStructure* structure_;
  std::int32_t mode_;
};

std::unique_ptr<MoveListExclusionGauge> buildMoveListExclusionGauge(std::string name, int weight,
                                                                    ListMoveStructure& lists, std::int32_t mode);

}  // namespace vorlan
