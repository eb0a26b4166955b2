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

  // Whether a picked pair of segments of a list of `listSize` elements is
  // refused before any change: the segments overlap (an empty segment at
  // the start of, or inside, the other counts as overlapping), both are
  // empty, an unmirrored segment covers the whole list, or an unmirrored
  // segment would land next to itself (the other segment is empty and
  // starts at its start, one past its start or at its end).
  static bool refusesPair(const ListSegment& a, const ListSegment& b, bool mirrorA, bool mirrorB,
                          std::uint32_t listSize) noexcept;

  // Whether two non-empty segments together make up the whole free zone of
  // their list. Exchanging them only rotates the free part, a mirrored
  // segment coming out reversed: on a tour the same cycle, or one segment
  // reversed, which the reversal move offers. Such a pair is refused; it
  // is the only pair a list offers when its free part holds no more than
  // the two shortest segments (two segments of 5 to 8 values in a list of
  // 10), and the move then never applies there.
  static bool fillsFreeZone(const ListSegment& a, const ListSegment& b, const ListFreeZone& zone) noexcept;

  // The two segments (A, B) the last apply placed and exchanged, as they
  // stood before the exchange; meaningful only after an apply that
  // returned true.
  const std::vector<ListSegment>& chosenSegments() const noexcept { return chosen_; }

  // The arguments the move was built with.
  const std::vector<ListIntervalConstraint>& configurations() const noexcept { return configurations_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  bool sameLength() const noexcept { return sameLength_; }
  std::int32_t alternativeMode() const noexcept { return alternativeMode_; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::vector<ListIntervalConstraint> configurations_;  // A, then B
  std::vector<SegmentRequest> requests_;
  std::vector<ListSegment> segments_;
  std::vector<ListSegment> chosen_;
  std::uint32_t targetingRate_;
  bool sameLength_;
  std::int32_t alternativeMode_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint32_t> replacements_;
  std::int32_t coverGroup_ = -1;
};

}  // namespace vorlan
