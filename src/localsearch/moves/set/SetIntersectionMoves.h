// The set moves of the models that bound the number of values common to
// several set decisions (count of an intersection): both add values to
// every set of an intersection at once, through the collection value
// inserter, so that each added value brings the members of its value group
// the set lacks, keeps every set within its packing limits (one packing
// checker per set, started from its committed content) and leaves, under a
// partition, disjoint or cover family, the member that held it.
//
// - MoveSetIntersectionAdd grows one intersection by up to `count` new
//   common values (never more than its deficit).
// - MoveSetIntersectionDuplicate copies values of a source intersection
//   into a target one, by adding them to the sets the target has and the
//   source lacks, and the other way round.
//
// Neither touches an intersection that holds a list decision, nor one with
// two members of a partition or disjoint family (no value can be common to
// them). A value a partition or disjoint member holds leaves it; under a
// cover alone, the sets of the intersections involved keep theirs. Both
// end with
// the super-group check (a move that splits a super group is made whole or
// refused after its changes); any other failure returns false before a
// change. apply never commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/collections/patterns/IntersectionSelector.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionPackingChecker;
class CollectionVarMoveStructure;
class IntersectionsFixedFields;

class MoveSetIntersectionAdd final : public Move {
public:
  // Entry mode as in IntersectionSelector (1: an intersection under its
  // requirement).
  MoveSetIntersectionAdd(std::string name, int weight, std::uint32_t targetingRate, std::uint32_t count,
                         CollectionVarMoveStructure& structure, const IntersectionsFixedFields* intersections,
                         int entryMode = 1);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::uint32_t count_;
  CollectionVarMoveStructure* structure_;
  IntersectionSelector selector_;
  int entryMode_;
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> kept_;
};

class MoveSetIntersectionDuplicate final : public Move {
public:
  // With `oneWay`, the move goes on only when values go from the source to
  // the target and none back.
  MoveSetIntersectionDuplicate(std::string name, int weight, std::uint32_t targetingRate,
                               CollectionVarMoveStructure& structure, const IntersectionsFixedFields* intersections,
                               bool oneWay, int sourceMode, int targetMode);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  // The values of `from`'s intersection that `to`'s lacks and that are
  // possible for `to`, shuffled, kept while every set of `to` can take
  // them and `to`'s deficit lasts.
  void valuesToCopy(const IntersectionFixedFields& from, const IntersectionFixedFields& to,
                    std::vector<std::uint32_t>& out);

  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  IntersectionSelector selector_;
  bool oneWay_;
  int sourceMode_;
  int targetMode_;
  std::vector<NodeIndex> onlySource_;  // the source's sets the target lacks
  std::vector<NodeIndex> onlyTarget_;  // the target's sets the source lacks
  std::vector<NodeIndex> keep_;        // the sets of both
  std::vector<std::uint32_t> toTarget_;
  std::vector<std::uint32_t> toSource_;
};

}  // namespace vorlan
