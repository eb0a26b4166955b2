// The toolbox with which the collection repairers and initializers put
// values into collections and take them out again while respecting the
// detected collection structure: required and excluded values, value
// groups, the families that a partition or disjoint node makes exclusive,
// closed collections, fixed list prefixes and suffixes.
//
// Every change goes through the context's set and list edits, so the commit
// engine and the collection listeners see each one; nothing is committed.
//
// A family is a collection-family node; an operation given a node walks its
// children, or the move structure's open candidates when the node is its
// focus node. A family is exclusive when a partition or disjoint node is
// above it. Pending values are the active prefix of an IndexedPermutation
// over the family's values; settling a value takes it out of the prefix; a
// null pending set counts every value as pending. A collection has room
// when its size is below its value count and below its count node's upper
// bound.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionCandidatePicker;
class CollectionVarFixedFields;
class CollectionVarMoveStructure;
struct ValueGroup;

class CollectionRepartitioner {
public:
  // Stores the references; `structure` is the owner.
  CollectionRepartitioner(CollectionVarMoveStructure& structure, CollectionCandidatePicker& picker,
                          const CollectionVarFixedFields& fixedFields, RandomGenerator& random)
      : structure_(&structure), picker_(&picker), fixedFields_(&fixedFields), random_(&random) {}

  // Takes the value (or its group's members) out of the other collections
  // of every exclusive family holding the collection.
  void detachFromExclusiveFamilies(NodeIndex collection, std::uint32_t value);
  // Adds the value (its group's pending members when it has a group there)
  // and settles it.
  void insertValue(NodeIndex collection, std::uint32_t value, IndexedPermutation* pending);
  // Inserts the collection's required values that are pending and missing,
  // detaching each from the exclusive families first; true when one was.
  bool insertNeededValues(NodeIndex collection, IndexedPermutation* pending);
  void insertNeededValuesOfChildren(NodeIndex node, IndexedPermutation* pending);
  // Removes every value held more than once from all its holders, the
  // holder where it is needed least first.
  void reduceOverCoverage(NodeIndex family);
  // Gives every uncovered value a holder.
  void repairCoverage(NodeIndex family);
  void insertGroupMembers(NodeIndex collection, const ValueGroup& group, IndexedPermutation& pending);
  // Hands the pending values out to open children from a random start (at
  // most 50 tried), or to `receiver` when it is not -1.
  void distributePending(NodeIndex node, IndexedPermutation& pending, std::int64_t receiver);
  void markUncovered(NodeIndex family, IndexedPermutation& pending);
  void markUncoveredNeeded(NodeIndex family, IndexedPermutation& pending);
  void completeListGroups(IndexedPermutation& pending);
  bool repairListPrefix(NodeIndex list);
  bool repairListSuffix(NodeIndex list);
  // A child that is not closed, has room and accepts the value (at most 50
  // tried from a random start); -1 when none or no child.
  std::int64_t pickReceiver(NodeIndex node, std::uint32_t value);
  // The holders of the value among the node's children, least needed first,
  // at most `count`.
  std::vector<NodeIndex> rankHolders(NodeIndex node, std::uint32_t value, std::uint32_t count);

private:
  CollectionVarMoveStructure* structure_;
  // The packing placement of repairCoverage draws through the picker; that
  // placement needs packing weights, which are not detected yet.
  [[maybe_unused]] CollectionCandidatePicker* picker_;
  const CollectionVarFixedFields* fixedFields_;
  RandomGenerator* random_;
};

}  // namespace vorlan
