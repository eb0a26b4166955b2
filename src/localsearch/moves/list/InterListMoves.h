// The inter-list move: a segment of one list decision and a segment of
// another list of the same partition, disjoint or cover family exchange
// their contents. A segment of length 0 is an insertion point, so one class
// relocates a block into another list, swaps blocks of equal or of
// different lengths, mirrors a block on the way or, in the alternative
// mode, replaces a mirrored block by alternative values. Where value groups
// are known the exchange keeps them whole.
//
// Each segment is described by a ListIntervalConstraint (read as a
// SegmentRequest): anchor 0 starts it at the first free position of its
// list, 1 ends it at the last free position, 2 puts it anywhere in the
// free zone; the fixed list ends never move. The length relation ties the
// two lengths: -1 the second is shorter than the first (with a second
// request of length 0 the move is a relocation), 0 both have one length,
// 1 the second is strictly longer (and the first shorter than the whole
// second list).
//
// apply picks the first list through the collection candidate picker, then
// either lets the candidate neighbour lists of the list's distance choose
// where the first segment's content lands (the guided pick: next to a
// close value in another list of the family), or picks a second list of
// the family and a segment in it at random. It returns false before any
// change when no pair is found, when both segments would cover their whole
// lists, and when the exchange would leave both lists as they were; after
// a change, the result of the super-group check. apply never commits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class Dag;
class ListMoveStructure;
class OccurrenceTracker;

class MoveInterList final : public Move {
public:
  static constexpr std::int32_t kSecondShorter = -1;
  static constexpr std::int32_t kSameLength = 0;
  static constexpr std::int32_t kSecondLonger = 1;

  // `structure` and `tracker` must outlive the move; the Dag and the
  // generator are those of the collection move structure. `groupMode`: 0
  // no groups, 1 whole groups move along, 2 grouped values whose group has
  // a member elsewhere in their list stay in place. `weightFactor` is the
  // move's factor in the adaptive selection (bonus).
  MoveInterList(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                OccurrenceTracker& tracker, const ListIntervalConstraint& first, const ListIntervalConstraint& second,
                std::int32_t lengthRelation, std::int32_t alternativeMode, double weightFactor,
                std::int32_t groupMode);
  ~MoveInterList() override;

  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return weightFactor_; }

  // At least two list decisions and one partition, disjoint or cover node;
  // the alternative forms also need recorded membership relations.
  static bool isApplicable(const Dag& dag, const ListMoveStructure& structure, std::int32_t alternativeMode);

  // The two lists and segments of the last apply that reached the
  // exchange, as they stood before it (first list, then second); -1 lists
  // before any.
  std::int64_t firstList() const noexcept { return firstList_; }
  std::int64_t secondList() const noexcept { return secondList_; }
  const ListSegment& firstSegment() const noexcept { return chosenFirst_; }
  const ListSegment& secondSegment() const noexcept { return chosenSecond_; }
  // Whether the last apply's segments came from the guided pick.
  bool lastPickGuided() const noexcept { return guided_; }

  // The arguments the move was built with.
  const ListIntervalConstraint& firstConstraint() const noexcept { return firstConstraint_; }
  const ListIntervalConstraint& secondConstraint() const noexcept { return secondConstraint_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  std::int32_t lengthRelation() const noexcept { return lengthRelation_; }
  std::int32_t alternativeMode() const noexcept { return alternativeMode_; }
  std::int32_t groupMode() const noexcept { return groupMode_; }

private:
  bool pickAtRandom(NodeIndex a);
  bool pickGuided(NodeIndex a, const CandidateLists& candidates);
  // The list of `family` that holds `value`, -1 when none (or a set).
  std::int64_t listHolding(std::int64_t family, std::uint32_t value) const;
  void exchange(NodeIndex a, NodeIndex b);
  void replaceByAlternatives(NodeIndex list, ListSegment& segment);
  void snapshot(NodeIndex list, std::uint32_t from, std::vector<double>& out) const;

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  OccurrenceTracker* tracker_;
  ListIntervalConstraint firstConstraint_;
  ListIntervalConstraint secondConstraint_;
  SegmentRequest firstSpec_;
  SegmentRequest secondSpec_;
  std::uint32_t targetingRate_;
  std::int32_t lengthRelation_;
  std::int32_t alternativeMode_;
  double weightFactor_;
  std::int32_t groupMode_;

  std::int64_t family_ = -1;
  std::int64_t firstList_ = -1;
  std::int64_t secondList_ = -1;
  ListSegment first_;
  ListSegment second_;
  ListSegment chosenFirst_;
  ListSegment chosenSecond_;
  bool guided_ = false;
  std::vector<std::uint32_t> firstAlternatives_;
  std::vector<std::uint32_t> secondAlternatives_;
  std::vector<std::uint32_t> values_;
  std::vector<double> beforeA_;
  std::vector<double> beforeB_;
  std::vector<double> afterScratch_;
  ValueWorkSet stay_;
  ValueWorkSet move_;
};

class BParameters;
class Pool;

// The inter-list segment blocks of the list move factory over the segment
// lengths [minLength, maxLength], each move named "<maxLength>-<base>":
// the relocations, their alternative forms, the exchanges into a longer
// segment, their alternative forms, the exchanges of one length and
// theirs. Nothing without two lists and a partition, disjoint or cover
// node; the alternative forms only with `relations` (recorded membership
// relations). Each block reads its weight once, when it adds its moves.
void addInterListSegmentMoves(Pool& pool, const BParameters& parameters, ListMoveStructure& structure,
                              OccurrenceTracker& tracker, std::uint32_t targetingRate, std::int32_t minLength,
                              std::int32_t maxLength, bool relations);

// The one- and two-value inter-list moves: per group mode (0 without value
// groups, else 1 "_A" and 2 "_R" as "isGroupSwapAddEnabled" and
// "isGroupSwapRemoveEnabled" allow) "MoveInterListRelocate1" and
// "MoveInterListSwap11", then "MoveInterListSwap12_", "MoveInterListSwap12M"
// and, with `relations`, "MoveInterListASwap12M". Same model condition.
void addInterListValueMoves(Pool& pool, const BParameters& parameters, ListMoveStructure& structure,
                            OccurrenceTracker& tracker, std::uint32_t targetingRate, bool relations);

// The builder the factories call: the move with the factory's arguments in
// its constructor's order.
std::unique_ptr<MoveInterList> buildMoveInterList(std::string name, int weight, std::uint32_t targetingRate,
                                                  ListMoveStructure& structure, OccurrenceTracker& tracker,
                                                  const ListIntervalConstraint& first,
                                                  const ListIntervalConstraint& second, std::int32_t lengthRelation,
                                                  std::int32_t alternativeMode, double weightFactor = 1.0,
                                                  std::int32_t groupMode = 1);

}  // namespace vorlan
