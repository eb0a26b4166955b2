// The change-making moves make full bins fuller and light bins emptier
// inside one packing utility:
//
// - MoveSetPackingMakeChange moves the heaviest item (with its value group)
//   of the lighter of two bins into the heavier one, which pays back with
//   change: items whose total weight is at most the received weight and at
//   least that weight minus the heavier bin's free room, so that no bin
//   ends over its capacity.
// - MoveSetPackingClear spills the items of one of the least loaded
//   non-empty bins, lightest first, into the most loaded bins that still
//   have room, walking down the load order and never back up. The first
//   item that finds no bin is exchanged for change with a second bin.
//
// Both draw a set utility with at least two collections; their changes go
// through the Dag and are never committed here. A refusal returns false;
// the caller rolls back what was changed.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class MoveSetPackingMakeChange final : public Move {
public:
  // At most `maxBlocks` blocks enter the change search. `packing` must
  // outlive the move.
  MoveSetPackingMakeChange(int weight, std::int32_t maxBlocks, CollectionPackingStructure& packing);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  template <class T>
  bool applyTyped(CollectionPackingUtils<T>& utils);

  std::int32_t maxBlocks_;
  CollectionPackingStructure* packing_;
  std::vector<std::uint32_t> received_;  // the lighter bin's heaviest item and its group
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> change_;
};

class MoveSetPackingClear final : public Move {
public:
  // At most `maxBlocks` blocks enter the change search. `packing` must
  // outlive the move.
  MoveSetPackingClear(int weight, std::int32_t maxBlocks, CollectionPackingStructure& packing);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  // The plan of one clearing attempt.
  template <class T>
  struct Plan {
    std::vector<std::uint32_t> destinations;          // bin indices, in order of first use
    std::vector<std::vector<std::uint32_t>> arrivals;  // items per destination
    std::vector<T> planned;                           // weight per destination
    bool complete = true;
    std::uint32_t unplaced = 0;  // the first item left over when incomplete
  };

  template <class T>
  bool applyTyped(CollectionPackingUtils<T>& utils);
  template <class T>
  void distribute(CollectionPackingUtils<T>& utils, std::uint32_t cleared, Plan<T>& plan);
  // Plans the change for the first unplaced item with bin `second`: the
  // item and its group in received_, the change in change_; false when
  // there is none.
  template <class T>
  bool makeChange(CollectionPackingUtils<T>& utils, std::uint32_t cleared, std::uint32_t second,
                  const Plan<T>& plan);

  std::int32_t maxBlocks_;
  CollectionPackingStructure* packing_;
  std::vector<std::uint32_t> items_;
  std::vector<std::uint32_t> block_;
  std::vector<std::uint32_t> received_;
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> change_;
};

}  // namespace vorlan
