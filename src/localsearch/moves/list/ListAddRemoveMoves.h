// Moves that grow or shorten list decisions whose values are optional:
// - MoveListAdd puts k values a list does not hold yet into it, at the
//   head of its free part, at its tail or anywhere in it, with the other
//   members of the chosen values' groups;
// - MoveListAppendList empties one list into a list of its family: the
//   second list's free part goes, in order, to the end of the first
//   list's free part;
// - MoveListRemove takes one value out of a list, at a random position of
//   its free part, at its tail or at its head (as its removal rule says).
//
// Lists are chosen through the collection candidate picker and changed
// only through the list move structure's insertion helper; the fixed list
// ends are never touched. A value that another collection of a partition
// or disjoint family of the list already holds is never added: it could
// only break that family. Every apply returns true when it changed a list
// and false, with every list as it was, when it found nothing to do.
// apply never commits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class CollectionVarMoveStructure;
class Dag;
class ListMoveStructure;
struct ValueGroup;

// Whether a collection other than `collection` of one of its partition or
// disjoint families holds the value (tentatively).
bool heldInExclusiveFamily(const CollectionVarMoveStructure& structure, NodeIndex collection, std::uint32_t value);

// Takes the values of the segment that may leave the list out of it, with
// the members of their groups the list holds elsewhere. False, with the
// list unchanged, when such a member may not leave (a needed value, or one
// of the fixed ends); true otherwise, also when nothing left.
bool removeSegmentAndGroups(ListMoveStructure& structure, NodeIndex list, const ListSegment& segment);

// Whether some list decision lies at the current priority level: the guard
// of the add and remove moves.
bool isListAddRemoveApplicable(const Dag& dag);

class MoveListAdd final : public Move {
public:
  // Where the values go in the list's free part.
  static constexpr std::int32_t kHead = 0;
  static constexpr std::int32_t kTail = 1;
  static constexpr std::int32_t kAnywhere = 2;

  // Named "<k>-<name>"; `k` values per move at `position` (kHead, kTail or
  // kAnywhere; any other position makes every apply fail).
  MoveListAdd(std::string name, std::uint32_t k, int weight, std::uint32_t targetingRate,
              ListMoveStructure& structure, std::int32_t position);
  bool apply(HeuristicPulsar* pulsar) override;

  std::uint32_t k() const noexcept { return k_; }
  std::int32_t position() const noexcept { return position_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  // The values the last successful apply handed to the insertion, in order.
  const std::vector<std::uint32_t>& lastChoice() const noexcept { return lastChoice_; }

private:
  // Up to k values the list may take, into chosen_; false when none.
  bool chooseValues(NodeIndex list, HeuristicPulsar* pulsar);
  // With detected groups: the chosen values with every member of their
  // groups, each ordered group in its order, mixed at random.
  void expandGroups(NodeIndex list);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t k_;
  std::int32_t position_;
  std::uint32_t targetingRate_;
  std::vector<std::uint32_t> chosen_;
  std::vector<std::uint32_t> lastChoice_;
  // The group expansion's work state.
  std::vector<const ValueGroup*> groupsSeen_;
  std::vector<std::uint32_t> loose_;
  std::vector<std::uint32_t> cursors_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::vector<std::uint32_t>> interleaved_;
};

class MoveListAppendList final : public Move {
public:
  MoveListAppendList(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  // The adaptive selector weighs this move three times.
  double bonus() const override { return 3.0; }

  // At least two list decisions at the current priority level.
  static bool isApplicable(const Dag& dag);

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t targetingRate_;
  CollectionPackingChecker checker_;
};

class MoveListRemove final : public Move {
public:
  // The segment of removable elements of a list of the given size.
  using RemovalRule = std::function<ListIntervalConstraint(std::uint32_t size)>;

  MoveListRemove(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                 RemovalRule rule);
  bool apply(HeuristicPulsar* pulsar) override;

  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  const RemovalRule& rule() const noexcept { return rule_; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t targetingRate_;
  RemovalRule rule_;
  std::vector<std::uint32_t> empty_;
};

std::unique_ptr<MoveListAdd> buildMoveListAdd(std::string name, std::uint32_t k, int weight,
                                              std::uint32_t targetingRate, ListMoveStructure& structure,
                                              std::int32_t position);
std::unique_ptr<MoveListAppendList> buildMoveListAppendList(std::string name, int weight,
                                                            std::uint32_t targetingRate,
                                                            ListMoveStructure& structure);
std::unique_ptr<MoveListRemove> buildMoveListRemove(std::string name, int weight, std::uint32_t targetingRate,
                                                    ListMoveStructure& structure, MoveListRemove::RemovalRule rule);

}  // namespace vorlan
