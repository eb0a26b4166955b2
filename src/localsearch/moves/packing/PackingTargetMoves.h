// The target moves of packing models whose bins have weight functions of
// their own, so that one item may weigh differently in different bins. A
// bin of that kind is a packing utility holding exactly one collection (a
// single group below); some models also have a covering utility, one whose
// collections are all the set decisions of the model and which measures a
// common capacity.
//
// - MoveTargetSetExchange opens an empty bin and pulls into it, from the
//   other bins, the items that weigh less there; the items of a first drawn
//   bin all go to the bins where they weigh least.
// - MoveTargetSetCycleK moves items around a cycle of k bins, following the
//   bins that overflow the covering utility's capacity.
// - MoveTargetInterSet relocates one item to the bin where it weighs least
//   (swapCount 0), or swaps it with an item of a random bin when both
//   weights improve (swapCount 1).
//
// The bins are drawn from the set utilities of family groups 0 to 5 (the
// structure's level-zero set range). Every change goes through the Dag's
// set edits and is never committed here; a refusal returns false and the
// caller rolls back whatever was already changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

// Empties bin A of a drawn single group into the other non-empty single
// groups (each item to the one where it weighs least), and moves into the
// collection of an entirely empty group B every item of another single
// group that weighs strictly less in B. Only while the current solution is
// feasible.
class MoveTargetSetExchange final : public Move {
public:
  // `packing` must outlive the move.
  MoveTargetSetExchange(int weight, CollectionPackingStructure& packing);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  template <class T>
  bool applyTyped(CollectionPackingUtils<T>& first, CollectionPackingUtils<T>& empty);

  CollectionPackingStructure* packing_;
};

// Chooses k distinct bins of a covering utility (each the collection of a
// utility of the drawn single group's weight type, consecutive bins sharing
// a family), then moves items along random steps: each step sends, from its
// source bin, the not yet moved item that weighs least in a random other
// bin of the cycle. After ten random sources the steps go on only while
// some bin of the cycle overflows the covering capacity, the highest such
// bin giving next; thirty steps at most. A source with no item left to move
// ends the cycle.
class MoveTargetSetCycleK final : public Move {
public:
  // k >= 2. `packing` must outlive the move.
  MoveTargetSetCycleK(std::string name, int weight, std::uint32_t k, CollectionPackingStructure& packing);
  bool apply(HeuristicPulsar* pulsar) override;

  // The covering utility found by the last apply, null when it found none.
  AbstractCollectionPackingUtils* coveringGroup() const noexcept { return coveringGroup_; }

private:
  // One entry of a cycle position's item list.
  struct CycleItem {
    std::uint32_t value = 0;
    bool moved = false;
  };

  template <class Q, class C>
  bool applyTyped(CollectionPackingUtils<C>& covering);

  std::uint32_t k_;
  CollectionPackingStructure* packing_;
  AbstractCollectionPackingUtils* coveringGroup_ = nullptr;
  // Working data of one apply, by cycle position.
  std::vector<std::uint32_t> positions_;    // chosen entries of the range
  std::vector<NodeIndex> collections_;      // their drawn collections
  std::vector<std::uint32_t> indices_;      // those collections' indices in their utilities
  std::vector<std::vector<CycleItem>> items_;
};

// Moves a removable item x of bin a (a random non-empty single group A) to
// the bin b of B: with swapCount 0, B is the single group where x weighs
// least when one weighs strictly less than in A, else a random single group;
// with swapCount 1, B is random and an item y of b comes back to a, chosen
// among those for which the exchange lowers the sum of both weights (a
// random removable one when there is none). Only while the current
// solution is feasible.
class MoveTargetInterSet final : public Move {
public:
  // swapCount is 0 or 1; the name is "MoveTargetInterSet" followed by it.
  // `packing` must outlive the move.
  MoveTargetInterSet(int weight, std::uint32_t swapCount, CollectionPackingStructure& packing);
  bool apply(HeuristicPulsar* pulsar) override;

  // The range positions of the single groups that held a non-empty
  // collection at the first apply that found one; fixed afterwards.
  const std::vector<std::uint32_t>& singleGroups() const noexcept { return singleGroups_; }

private:
  bool fillSingleGroups();
  template <class T>
  bool applyTyped(CollectionPackingUtils<T>& first, CollectionPackingUtils<T>* second);

  std::uint32_t swapCount_;
  CollectionPackingStructure* packing_;
  std::vector<std::uint32_t> singleGroups_;
  std::vector<std::uint32_t> candidates_;
};

// The relocation and the swap, "MoveTargetInterSet0" then
// "MoveTargetInterSet1", appended to `moves`.
void addTargetInterSetMoves(std::vector<std::unique_ptr<Move>>& moves, int weight,
                            CollectionPackingStructure& packing);
// The cycles of 3 to 7 bins, "MoveTargetSetCycle3" to "MoveTargetSetCycle7",
// appended to `moves`.
void addTargetSetCycleMoves(std::vector<std::unique_ptr<Move>>& moves, int weight,
                            CollectionPackingStructure& packing);

}  // namespace vorlan
