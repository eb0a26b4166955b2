// Moves that rearrange a stretch of one list decision without changing
// which values it holds:
// - MoveListShuffle permutes a segment at random (no value keeps its
//   place);
// - MoveListShift rotates the free part of a list (between its fixed
//   prefix and fixed suffix) by k positions;
// - MoveListReverse reverses a segment; its alternative form also replaces
//   each value by an alternative value of the exclusion gauges.
//
// Each apply resets the collection candidate picker, chooses a list and a
// segment with the list move structure's position picker and rewrites the
// list through its insertion helper; true when it changed the list (the
// search then evaluates), false before any change when it found nothing to
// do. apply never commits.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class Dag;
class ListMoveStructure;

// Whether some list decision lies at the current priority level (the guard
// of the shuffles and shifts).
bool isIntraListApplicable(const Dag& dag);

class MoveListShuffle final : public Move {
public:
  MoveListShuffle(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                  const ListIntervalConstraint& segment);
  bool apply(HeuristicPulsar* pulsar) override;
  // The arguments the move was built with.
  const ListIntervalConstraint& configuration() const noexcept { return configuration_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  ListIntervalConstraint configuration_;
  std::uint32_t targetingRate_;
  std::vector<std::uint32_t> scratch_;
};

class MoveListShift final : public Move {
public:
  static constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();

  // Switchable off by the pool's selector after as many fruitless attempts
  // as the Dag has decisions at the current level, plus 500.
  MoveListShift(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                std::uint32_t maxShift);
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t maxShift() const noexcept { return maxShift_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }

private:
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t targetingRate_;
  std::uint32_t maxShift_;
  ListSegment segment_;
};

class MoveListReverse final : public Move {
public:
  // `alternative` non-zero: the alternative form.
  MoveListReverse(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                  const ListIntervalConstraint& segment, std::int32_t alternative);
  bool apply(HeuristicPulsar* pulsar) override;
  // The arguments the move was built with.
  const ListIntervalConstraint& configuration() const noexcept { return configuration_; }
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  std::int32_t alternative() const noexcept { return alternative_; }

private:
  // The alternative form over a picked segment.
  bool reverseWithAlternatives(NodeIndex list, const ListSegment& segment);
  // An alternative for a value of the segment, -1 when it keeps its value.
  std::int64_t drawAlternative(NodeIndex list, std::uint32_t value);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  ListIntervalConstraint configuration_;
  std::uint32_t targetingRate_;
  std::int32_t alternative_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint32_t> absent_;  // a gauge's values the list lacks
  std::int32_t family_ = -1;
};

}  // namespace vorlan
