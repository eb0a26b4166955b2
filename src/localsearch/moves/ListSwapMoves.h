// The swap move within one list decision: two segments of one list, placed
// in request order (the first before the second), exchange places. Its two
// segment descriptions give lengths and placement, so that one class serves
// plain swaps of two elements, relocations of one element (a segment
// exchanged with an empty insertion point), swaps of longer blocks, swaps
// in which a segment is mirrored and, in the alternative mode, swaps in
// which the mirrored segment's values are replaced by alternative values of
// their cover group.
//
// apply chooses the list through the collection candidate picker, places
// the segments with the list move structure's position picker (so the
// fixed list ends never move) and edits the list through its insertion
// helper. A failed pick or check returns false before any change; apply
// never commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class Dag;
class ListMoveStructure;

class MoveListSwap final : public Move {
public:
  // `structure` must outlive the move; the Dag and the generator are those
  // of its collection move structure. `sameLength`: both segments get one
  // common length. `alternativeMode` 0 is the plain swap.
  MoveListSwap(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
               const ListIntervalConstraint& a, const ListIntervalConstraint& b, bool sameLength,
               std::int32_t alternativeMode);

  bool apply(HeuristicPulsar* pulsar) override;
  // 4.0 when the first segment's minimum length is 1, else 2.0.
  double bonus() const override;

  // flag 0: some list decision lies at the current priority level; flag 1:
  // moreover the collection structure holds alternative (cover) groups.
  static bool isApplicable(const Dag& dag, const ListMoveStructure& structure, int flag);

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::vector<ListIntervalConstraint> configurations_;  // A, then B
  std::vector<SegmentRequest> requests_;
  std::vector<ListSegment> segments_;
  std::uint32_t targetingRate_;
  bool sameLength_;
  std::int32_t alternativeMode_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint32_t> replacements_;
  std::int32_t coverGroup_ = -1;
};

}  // namespace vorlan
