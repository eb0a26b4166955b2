// Two moves on linked sets (members of a partition, disjoint or cover
// constraint), both working through the collection move structure's
// candidate picker on the slot of linked sets of any size:
//
// - MoveSetTransferToEmpty picks an empty set and another set of its
//   collection group of the same value count, and moves into the empty set
//   every value of the other one that may leave it and may enter the empty
//   one (filtered by the exclusions when they apply). It reports a change
//   only when the empty set received something, the super-group
//   implications still hold and the set holds no pair of excluded values.
// - MoveSetShareAndSplit picks a non-empty set b and a neighbour c of one
//   of its linking families, adds to b a value only c holds and removes
//   from b a value both hold, so b keeps its size.
//
// Both are slow moves (ratio 0.5); the transfer is suspendable once tried
// 500 times more than the model has decisions (of every kind) without any
// gain. A refusal
// before any change leaves the decisions untouched; a transfer that leaves
// the destination empty returns false after its changes, which the search
// rolls back. apply never commits.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;
class OccurrenceTracker;

class MoveSetTransferToEmpty final : public Move {
public:
  // `structure` and `tracker` must outlive the move; the tracker listens to
  // the collection edits of one apply when the record holds super groups.
  MoveSetTransferToEmpty(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                         OccurrenceTracker& tracker);
  double ratio() const override { return 0.5; }
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  OccurrenceTracker* tracker_;
  std::vector<std::uint32_t> values_;
};

class MoveSetShareAndSplit final : public Move {
public:
  // `structure` must outlive the move.
  MoveSetShareAndSplit(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure);
  double ratio() const override { return 0.5; }
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> onlyInOther_;
  std::vector<std::uint32_t> inBoth_;
};

}  // namespace vorlan
