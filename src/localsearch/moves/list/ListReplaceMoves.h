// MoveListReplace takes a segment of f values out of a list decision and
// puts k values the list does not hold into it, f and k drawn between a
// minimum and a maximum count and different whenever the two counts
// differ: with a minimum of 0 nothing is taken out (a pure insertion of 1
// to maximum values), with equal counts the list keeps its length under
// the in-place and random-position insertions.
//
// A pattern names where the segment lies (its anchor), which values come
// in (the value strategy) and where they go (the insertion strategy):
//
//   value strategy  0 random values the list may take;
//                   1 a cluster around one such value: some of its
//                     admissible neighbours (in or out, on a coin), then
//                     the value itself;
//                   2 a chain from one such value, each next value an
//                     admissible neighbour of the last;
//                   3 per new value, a neighbour of a random value of the
//                     list (at least one found);
//                   4 a cluster around a neighbour of a random value of the
//                     list;
//                   5 a chain from such a neighbour.
//   insertion       0 in place of the segment, that stretch then shuffled;
//                   1 at a random position of the free part, shuffled;
//                   2 each value at its cheapest position by distance;
//                   3 the same, refusing positions that leave a dimension
//                     violated.
//
// Neighbours come from the candidate lists of the list's distance; the
// strategies 1 to 5 and the insertions 2 and 3 need the list to be served
// by one. A value is admissible for the list when it may enter it, the list
// does not hold it and no other collection of a disjoint family of the
// list holds it. Lists under a partition are never chosen. The fixed list
// ends are never touched. apply returns true when the list changed and
// false, with the list as it was, otherwise; it never commits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class Dag;
class ListMoveStructure;

struct ListReplacePattern {
  std::string name;
  std::int32_t anchor = SegmentRequest::kInner;  // 0 head, 1 tail, 2 anywhere
  std::int32_t valueStrategy = 0;                // 0 to 5
  std::int32_t insertionStrategy = 0;            // 0 to 3

  // Whether the pattern works without a distance.
  bool needsDistance() const noexcept { return valueStrategy != 0 || insertionStrategy >= 2; }
};

class MoveListReplace final : public Move {
public:
  // Named "<base><minimum>-<maximum>"; `base` is "MoveListReplace" and the
  // pattern's name.
  MoveListReplace(std::string base, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                  std::uint32_t minimum, std::uint32_t maximum, ListReplacePattern pattern);
  bool apply(HeuristicPulsar* pulsar) override;

  // A disjoint or cover node, or a list in no family constraint, at the
  // current priority level; and a distance when the pattern needs one.
  static bool isApplicable(ListMoveStructure& structure, const ListReplacePattern& pattern);

  std::uint32_t minimum() const noexcept { return minimum_; }
  std::uint32_t maximum() const noexcept { return maximum_; }
  const ListReplacePattern& pattern() const noexcept { return pattern_; }
  // The counts of the last apply that reached its value strategy: values
  // taken out and values drawn to come in.
  std::uint32_t lastRemoved() const noexcept { return lastRemoved_; }
  std::uint32_t lastDrawn() const noexcept { return lastDrawn_; }

private:
  // k admissible values drawn uniformly into newValues_; false when fewer
  // than k exist.
  bool drawFreeValues(NodeIndex list, std::uint32_t k, HeuristicPulsar* pulsar);
  bool admissible(NodeIndex list, std::uint32_t value) const;
  // Up to `wanted` admissible neighbours of v walked from a random start,
  // then `slots` of them (fewer when fewer were found) kept at random into
  // `out`; false when none is found.
  bool neighbours(NodeIndex list, std::uint32_t v, std::uint32_t wanted, std::uint32_t slots,
                  const std::vector<std::uint32_t>& exclude, std::vector<std::uint32_t>& out);
  bool clusterAround(NodeIndex list, std::uint32_t v, std::uint32_t k);
  bool chainFrom(NodeIndex list, std::uint32_t v, std::uint32_t k);
  bool runValueStrategy(NodeIndex list, std::uint32_t k, HeuristicPulsar* pulsar);
  // Adds the missing members of the new values' groups, in group order.
  void addLinkedGroups(NodeIndex list);
  // Takes the segment out (its values that may leave, with their groups);
  // false, with the list unchanged, when a group mate must stay.
  bool takeOut(NodeIndex list, const ListSegment& segment);
  bool insertInPlace(NodeIndex list, ListSegment& segment);
  bool insertAtRandom(NodeIndex list, const ListSegment& segment);
  bool insertBest(NodeIndex list, const ListSegment& segment, bool dimensions, HeuristicPulsar* pulsar);
  // The value of the list at a uniformly drawn position of its free part;
  // false for an empty free part.
  bool randomMember(NodeIndex list, std::uint32_t& value);

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::uint32_t targetingRate_;
  std::uint32_t minimum_;
  std::uint32_t maximum_;
  ListReplacePattern pattern_;
  ListIntervalConstraint configuration_;
  bool inNeighbours_ = false;
  const CandidateLists* candidates_ = nullptr;
  std::vector<std::uint32_t> newValues_;
  std::vector<std::uint32_t> oldValues_;
  std::vector<std::uint32_t> found_;
  std::vector<std::uint32_t> picks_;
  std::vector<std::uint32_t> scratch_;
  std::vector<double> before_;
  std::uint32_t lastRemoved_ = 0;
  std::uint32_t lastDrawn_ = 0;
};

std::unique_ptr<MoveListReplace> buildMoveListReplace(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure, std::uint32_t minimum,
                                                      std::uint32_t maximum, ListReplacePattern pattern);

}  // namespace vorlan
