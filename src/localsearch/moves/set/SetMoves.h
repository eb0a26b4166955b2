// The basic moves on set decisions tied by partition, disjoint or cover
// constraints: values change sets through the collection move structure,
// which chooses the sets (its candidate picker), samples the values that
// may move (fixed values honoured), expands them to their value groups and
// finds the values that arrivals exclude.
//
// - MoveSetExchange: two sets of one set class swap their movable contents.
// - MoveSetCycleK: k sets of one linking family each give m values to the
//   next one, the last giving back to the first.
// - MoveKLInterSet: firstCount values go from a first set to a nearby
//   second set and secondCount values come back (a relocation when one
//   count is 0, a swap otherwise).
// - MoveSetAdd: addCount new values enter one set that no partition holds.
//
// Shared conventions. Each apply starts by resetting the picker, chooses
// its slot (link class, size class) and, when its targeting rate is above
// 0, draws once below 100 to decide whether the first set is asked of the
// targeting manager. The first set is drawn among the non-empty sets of the
// slot when the current solution is feasible and among all of them when it
// is infeasible. A value v moves from A to B by removing it from A, then
// adding it to B. Exclusions between values are honoured when the record
// holds some and the solution is infeasible or the record's exclusion flag
// is clear (filter mode 2 when infeasible, else 0).
//
// Every move ends with the super-group check: a move that splits a super
// group is made whole following the implications, or refused (false) after
// its changes, which the search then rolls back. Any other failed pick or
// draw returns false before any decision changes.
// apply never commits: the search evaluates the change and calls
// onOutcome. The moves keep only their vectors' capacity between applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;
class OccurrenceTracker;

// Swaps the values that may leave a first set and enter a second set of
// the first one's set class with those that may go the other way; values
// both sets hold stay where they are. Slow
// (ratio 0.5) and suspendable once it has been tried, without any
// improvement or rejection, 500 times more than the model has decisions.
class MoveSetExchange final : public Move {
public:
  // `structure` and `tracker` must outlive the move. The tracker listens to
  // the context's collection edits during an apply when the record holds
  // super groups, and is erased from the listeners on every way out.
  MoveSetExchange(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                  OccurrenceTracker& tracker);
  double ratio() const override { return 0.5; }
  bool apply(HeuristicPulsar* pulsar) override;

private:
  // Appends the members of `from` that may leave it, may enter `to` and
  // are not in `to`.
  void collectMovable(NodeIndex from, NodeIndex to, std::vector<std::uint32_t>& out) const;

  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  OccurrenceTracker* tracker_;
  std::vector<std::uint32_t> toSecond_;
  std::vector<std::uint32_t> toFirst_;
};

// Rotates m values (with their groups) along a cycle of k distinct sets
// drawn near one linking family of the first set. Values of a receiving set
// that the arrivals exclude flow back against the cycle.
class MoveSetCycleK final : public Move {
public:
  MoveSetCycleK(std::string name, int weight, std::uint32_t k, std::int32_t m, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool chooseCycle();
  bool drawOutgoing();
  void transfer();

  std::uint32_t k_;
  std::int32_t m_;
  CollectionVarMoveStructure* structure_;
  std::vector<NodeIndex> cycle_;
  std::vector<std::vector<std::uint32_t>> outgoing_;  // by cycle position: values leaving that set
  std::vector<std::vector<std::uint32_t>> excluded_;  // by cycle position: values the next set gives back
  std::vector<std::uint32_t> sample_;
};

// Moves firstCount members of a first set c to a second set e near it and
// secondCount members of e to c. With different counts the sets have a
// variable size. With exclusions in the record, the members of each set
// that the arrivals exclude go to the other set.
class MoveKLInterSet final : public Move {
public:
  MoveKLInterSet(std::string name, int weight, std::uint32_t targetingRate, std::int32_t firstCount,
                 std::int32_t secondCount, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::int32_t firstCount_;
  std::int32_t secondCount_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> sampledFirst_;
  std::vector<std::uint32_t> sampledSecond_;
  std::vector<std::uint32_t> leavingFirst_;
  std::vector<std::uint32_t> leavingSecond_;
  std::vector<std::uint32_t> backFromFirst_;
  std::vector<std::uint32_t> backFromSecond_;
};

// Adds addCount values (with their absent group members) to a
// variable-size set under no partition: values not forbidden there for a
// standalone set or a set under a cover, values that keep its disjoint
// families' counters within their limits otherwise. Members that the new
// values exclude leave the set.
class MoveSetAdd final : public Move {
public:
  MoveSetAdd(std::string name, int weight, std::uint32_t targetingRate, std::int32_t addCount,
             CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::int32_t addCount_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> chosen_;
  std::vector<std::uint32_t> adding_;
  std::vector<std::uint32_t> giveBack_;
};

}  // namespace vorlan
