// The moves that change the content of one set decision on its own:
//
// - MoveSetReplace: removeCount members leave the set and addCount values
//   enter it (with their value groups).
// - MoveSetRemove: removeCount members leave a variable-size set.
//
// A set under a partition is never touched: changing one set alone always
// breaks its partition. A set under a cover loses only members whose
// removal the cover families allow; a set under a disjoint node and no
// cover takes only values its group counters allow. Fixed values of the
// collection structure record are honoured: a required value never
// leaves, a forbidden value never enters.
//
// The first set is drawn as in every set move: among the non-empty sets of
// the slot when the current solution is feasible, among all of them when it
// is infeasible. A refusal returns false before any decision changes,
// except the super-group check that ends both moves: a move that splits a
// super group is made whole following the implications, or refused after
// its changes (rolled back by the search). apply never commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;

// Replaces removeCount members of a set (any link, any size) by addCount
// values it lacks. Members that the new values exclude leave as well.
class MoveSetReplace final : public Move {
public:
  // `structure` must outlive the move.
  MoveSetReplace(std::string name, int weight, std::uint32_t targetingRate, std::int32_t removeCount,
                 std::int32_t addCount, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::int32_t removeCount_;
  std::int32_t addCount_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> removed_;
  std::vector<std::uint32_t> added_;
  std::vector<std::uint32_t> leaving_;
  std::vector<std::uint32_t> entering_;
  std::vector<std::uint32_t> excluded_;
};

// Removes removeCount members (with the members of their value groups)
// from a variable-size set.
class MoveSetRemove final : public Move {
public:
  // `structure` must outlive the move.
  MoveSetRemove(std::string name, int weight, std::uint32_t targetingRate, std::int32_t removeCount,
                CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::int32_t removeCount_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> removed_;
  std::vector<std::uint32_t> leaving_;
};

}  // namespace vorlan
