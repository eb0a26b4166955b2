// The operations through which the collection repairers change collection
// decisions: the needed values of a collection or of a family's children,
// the values a family must cover, the values a family holds more than once,
// the fixed ends of a list, and the hand-out of values to the children of a
// node. Built over the repartitioner of the move structure and a
// collection filler of its own.
//
// Two rules keep a repair from breaking what already holds: a value
// required in a collection is never taken out of it (a needed value whose
// only holder in an exclusive family requires it as well is not inserted,
// and of the holders of a duplicated value the one needing it most keeps
// it), and a value is never put into a collection it is excluded from.
//
// Every change goes through the Dag's set and list edits; nothing is
// committed. Not shared between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionFiller.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;

class CollectionRepairHelper {
public:
  // The structure (its Dag, record, repartitioner and generator) must
  // outlive the helper.
  explicit CollectionRepairHelper(CollectionVarMoveStructure& structure);

  // Adds the value to the collection; false when it was there already.
  bool addValue(NodeIndex collection, std::uint32_t value);
  // Adds each required value of the collection it lacks (only those in the
  // active prefix of `filter` when one is given), first taking it out of
  // the other members of the exclusive families holding the collection;
  // true when one was added.
  bool insertNeededValues(NodeIndex collection, const IndexedPermutation* filter);
  void insertNeededValuesOfFamily(NodeIndex family, const IndexedPermutation* filter);
  // Gives every value that no child of the family holds a holder.
  void fillFamily(NodeIndex family);
  // Leaves each value held by several children of the family in one of
  // them only, the one where it is needed most.
  void removeFamilyDuplicates(NodeIndex family);
  // The fixed prefix and the fixed suffix of a list put back in place;
  // false for a set or when nothing was to do.
  bool repairListPrefix(NodeIndex collection);
  bool repairListSuffix(NodeIndex collection);
  // Offers the values in the active prefix of `present` to the children of
  // `node` in one round from a random child, through the filler; what a
  // child takes leaves the prefix. Closed children and children without
  // room are skipped.
  void placeValues(NodeIndex node, IndexedPermutation& present);

private:
  // Takes the value out of the other members of the exclusive families of
  // the collection before it is inserted there. False, changing nothing,
  // when a member that requires the value is its only holder in such a
  // family; a family where several members hold it and one requires it
  // keeps its holders.
  bool detachForInsertion(NodeIndex collection, std::uint32_t value);

  CollectionVarMoveStructure* structure_;
  const CollectionVarFixedFields* fields_;
  CollectionFiller filler_;
  std::vector<std::int32_t> counts_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> fill_;
  std::vector<NodeIndex> holders_;
};

}  // namespace vorlan
