// Moves that change two present interval decisions together.
//
// The swap exchanges the places in time of two intervals: each takes the
// other's start and keeps its own length. The share moves one unit of
// length from a giver to a receiver whose lengths the model sums with the
// giver's (a sum of length or count readers of interval decisions, as a
// bound on a total duration has), so that the sum stays what it was. The
// type says which side of each changes, the receiver choice how the
// receiver is found.
//
// Both may take their first interval from the targeting manager (the
// targeting rate, a percentage). apply answers whether the commit engine
// holds a modified decision afterwards; every failure is a false result
// and what was already written is rolled back by the outcome.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/intervals/IntervalKMoves.h"

namespace vorlan {

// Named "IntervalSwap". Writes nothing unless both exchanged windows keep
// their starts and ends within their ranges.
class MoveIntervalSwap final : public IntervalMoveBase {
public:
  MoveIntervalSwap(int weight, std::int32_t targetingRate, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  // The swap adds nothing to its score-based weight.
  double bonus() const override { return 0.0; }
};

// One member of the share group of a giver: its interval decision and
// tentative window when the group was collected.
struct ShareGroupEntry {
  double start = 0;
  double end = 0;
  NodeIndex decision = 0;
};

// Named "IntervalShare" + "AESE", "AESS", "ASSE" or "ASSS" (type 0 to 3)
// + "-Gap", "-0" or nothing (choice 0 to 2).
//
// Type: 0 the giver's end moves left and the receiver's end right; 1 the
// giver's start right, the receiver's end right; 2 the giver's end left,
// the receiver's start left; 3 the giver's start right, the receiver's
// start left. Receiver choice: 0 a member whose growing side has room
// before its neighbour in start order (or its own bound at the group's
// edge); 1 an empty member (absent, or of no length), which becomes
// present; 2 any other member. Both new windows must lie within their
// start, end and length ranges; both intervals are written present.
class MoveIntervalShare final : public IntervalMoveBase {
public:
  // type in 0 .. 3, choice in 0 .. 2.
  MoveIntervalShare(int weight, std::int32_t targetingRate, IntervalMoveStructure& structure, std::int32_t type,
                    std::int32_t choice);
  bool apply(HeuristicPulsar* pulsar) override;

  // The members of the sum that sums the giver's length with others: the
  // first length or count reader of the giver, its first sum parent, and
  // every operand of that sum, in order, each a length or count reader of
  // an interval decision. False when the giver has no such reader or sum,
  // or an operand is something else. Fills members() and emptyMembers().
  bool collectShareGroup(NodeIndex giver);
  const std::vector<ShareGroupEntry>& members() const noexcept { return members_; }
  const std::vector<ShareGroupEntry>& emptyMembers() const noexcept { return emptyMembers_; }

private:
  bool pickGiver(NodeIndex& giver);
  bool pickReceiver(NodeIndex giver, NodeIndex& receiver);
  bool pickGapReceiver(NodeIndex giver, NodeIndex& receiver);

  std::int32_t type_;
  std::int32_t choice_;
  std::vector<ShareGroupEntry> members_;
  std::vector<ShareGroupEntry> emptyMembers_;
};

}  // namespace vorlan
