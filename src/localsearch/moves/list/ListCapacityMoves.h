// Moves that redistribute the values of several lists of one family:
//
// - MoveListSplitWithCapacity: the free values of a non-empty list are
//   spread, each at its cheapest position, over two or three empty lists of
//   its capacity family, and the list is emptied;
// - MoveListMergeWithCapacity: two to four non-empty lists of a capacity
//   family are emptied into one empty list, as long as the receiving list's
//   packing limits take them all;
// - MoveListShareAndSplit: of two lists of one family with equal value
//   counts, the second gives up a value both hold for a value only the
//   first holds (for families under a cover, where a value may be held by
//   several lists).
//
// Capacity families are the collection families of list decisions over
// which a packing weight function ranges (the routes of a capacitated
// fleet). The family whose non-empty lists an objective counts (the used
// routes) is the one the split leaves alone: splitting one route into
// several is what that objective penalises.
//
// A value that finds no position passing the checks is left out of its
// receiving list while its old list is still emptied: the value leaves the
// solution and the evaluation judges the result (it rejects the move when
// a constraint requires the value). The fixed prefix and suffix of a list
// never move. Every false return happens before any list was changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class CollectionVarFixedFields;
class ListMoveStructure;

// The capacity families of the record and the family its used-collections
// objective singles out (kNone when none).
struct CapacityFamilies {
  static constexpr NodeIndex kNone = ~NodeIndex{0};

  CapacityFamilies() = default;
  explicit CapacityFamilies(const CollectionVarFixedFields& fields);

  std::vector<NodeIndex> families;
  NodeIndex usedCountFamily = kNone;
};

class MoveListSplitWithCapacity final : public Move {
public:
  MoveListSplitWithCapacity(std::string name, int weight, ListMoveStructure& structure);
  ~MoveListSplitWithCapacity() override;
  bool apply(HeuristicPulsar* pulsar) override;

  // At least one capacity family (also the merge's guard).
  static bool isApplicable(const CollectionVarFixedFields& fields);

  const CapacityFamilies& capacityFamilies() const noexcept { return families_; }
  // The last apply: the source list and the empty lists drawn.
  NodeIndex source() const noexcept { return source_; }
  const std::vector<NodeIndex>& targets() const noexcept { return targets_; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  CapacityFamilies families_;
  NodeIndex source_ = 0;
  std::vector<NodeIndex> targets_;
  std::vector<std::uint32_t> values_;
};

class MoveListMergeWithCapacity final : public Move {
public:
  static constexpr int kListTries = 10;

  MoveListMergeWithCapacity(std::string name, int weight, ListMoveStructure& structure);
  ~MoveListMergeWithCapacity() override;
  bool apply(HeuristicPulsar* pulsar) override;

  // The last apply: the receiving list, the merged lists and their values
  // in merge order.
  NodeIndex receiver() const noexcept { return receiver_; }
  const std::vector<NodeIndex>& merged() const noexcept { return mergedLists_; }
  const std::vector<std::uint32_t>& mergedValues() const noexcept { return mergedValues_; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  CapacityFamilies families_;
  CollectionPackingChecker checker_;
  NodeIndex family_ = CapacityFamilies::kNone;
  NodeIndex receiver_ = 0;
  std::vector<NodeIndex> mergedLists_;
  std::vector<std::uint32_t> mergedValues_;
  std::vector<std::uint32_t> scratch_;
};

class MoveListShareAndSplit final : public Move {
public:
  MoveListShareAndSplit(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                        const ListIntervalConstraint& configuration);
  ~MoveListShareAndSplit() override;
  bool apply(HeuristicPulsar* pulsar) override;

  const ListIntervalConstraint& configuration() const noexcept { return configuration_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  // The last apply's value given to the second list and the one it gave up.
  std::uint32_t sharedValue() const noexcept { return share_[0]; }
  std::uint32_t splitValue() const noexcept { return split_[0]; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  ListIntervalConstraint configuration_;
  std::uint32_t targetingRate_;
  std::vector<std::uint32_t> share_;
  std::vector<std::uint32_t> split_;
};

// More than one list decision at the optimized level and a cover node.
bool isShareAndSplitApplicable(const KernelDag& kernel, std::uint32_t level);

std::unique_ptr<MoveListSplitWithCapacity> buildMoveListSplitWithCapacity(std::string name, int weight,
                                                                          ListMoveStructure& structure);
std::unique_ptr<MoveListMergeWithCapacity> buildMoveListMergeWithCapacity(std::string name, int weight,
                                                                          ListMoveStructure& structure);
std::unique_ptr<MoveListShareAndSplit> buildMoveListShareAndSplit(std::string name, int weight,
                                                                  std::uint32_t targetingRate,
                                                                  ListMoveStructure& structure,
                                                                  const ListIntervalConstraint& configuration);

}  // namespace vorlan
