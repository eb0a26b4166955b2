// Exchanges of stretches of values between two lists of one partition,
// disjoint or cover family.
//
// MoveListIntervalSwap puts the whole content of the shorter list in place
// of an equally long stretch, at a random offset, of the longer one, and
// that stretch into the shorter list.
//
// MoveListResetIntervalSwap works on lists cut into intervals by reset
// values (ResetsFixedFields): an interval is the stretch strictly between
// two consecutive reset values, or between a list end and the nearest
// reset value. On a fair draw it either exchanges an interval of one list
// with an interval of the other, or moves an interval of the first list
// next to a reset value of the second, takes out of the first list the
// reset value that became redundant there and puts it into the second, so
// that the moved interval stays bounded by reset values.
//
// The pair of lists: a partition, disjoint or cover constraint drawn
// uniformly among those of the optimized priority level, then two
// different lists of its family through the candidate picker (aimed at
// violated constraints with probability targeting rate / 100).
//
// apply never commits; a refusal after an edit is undone by the caller's
// rollback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class CollectionVarMoveStructure;
class Dag;
class ListMoveStructure;
class OccurrenceTracker;
class ResetValueSet;
class ResetsFixedFields;

class MoveListIntervalSwap final : public Move {
public:
  // `structure` and `tracker` must outlive the move.
  MoveListIntervalSwap(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                       OccurrenceTracker& tracker);

  bool apply(HeuristicPulsar* pulsar) override;

  // At the optimized priority level: more than one list decision and some
  // partition, disjoint or cover constraint.
  static bool isApplicable(const Dag& dag);

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t targetingRate_;
  OccurrenceTracker* tracker_;
};

class MoveListResetIntervalSwap final : public Move {
public:
  // The interval of a list: positions [start, start + length).
  struct Interval {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
  };

  // `structure` must outlive the move; its collection record must point at
  // the resets (see isApplicable).
  MoveListResetIntervalSwap(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure);

  bool apply(HeuristicPulsar* pulsar) override;

  // As MoveListIntervalSwap's, and some reset value set was kept.
  static bool isApplicable(const Dag& dag, const CollectionVarMoveStructure& collections);

  // An interval of the list around a random position: a position holding a
  // reset value moves one step (forward from the head, back from the end,
  // else either way on a fair draw). An empty list gives an empty interval.
  Interval pickInterval(NodeIndex list);

private:
  const ResetValueSet& resetsOf(NodeIndex list);
  std::int64_t freshResetValue(const ResetValueSet& resets, NodeIndex family, NodeIndex receiver);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  const ResetsFixedFields* resets_;
  std::uint32_t targetingRate_;
};

// The moves with the factory's arguments in their constructors' order.
std::unique_ptr<MoveListIntervalSwap> buildMoveListIntervalSwap(std::string name, int weight,
                                                                std::uint32_t targetingRate,
                                                                ListMoveStructure& structure,
                                                                OccurrenceTracker& tracker);
std::unique_ptr<MoveListResetIntervalSwap> buildMoveListResetIntervalSwap(std::string name, int weight,
                                                                          std::uint32_t targetingRate,
                                                                          ListMoveStructure& structure);

}  // namespace vorlan
