// The insertions of the set moves that add values common to all the
// collections of an intersection: whether a value can go into every
// collection of the intersection (its group with it, within each
// collection's packing limits), recording it in the packing checkers so
// that the next candidates are tested against totals that include it, and
// the insertion itself through the Dag, which the move then evaluates,
// keeps or rolls back.
//
// A value of a value group brings the members of its group the collection
// does not hold yet. Inserting into a member of a family under a
// partition, disjoint or cover constraint first takes the value out of the
// family member that holds it; under a cover alone, a member that is
// itself one of the collections the insertion fills (or that the caller
// keeps) keeps it.
//
// Lives for one move attempt; holds no state of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionPackingChecker;
class CollectionVarMoveStructure;
class Dag;
class IntersectionFixedFields;

class CollectionValueInserter {
public:
  CollectionValueInserter(Dag& dag, CollectionVarMoveStructure& moveStructure) noexcept
      : dag_(&dag), moveStructure_(&moveStructure) {}

  // `checkers` holds one checker per collection of the intersection, in
  // the order of its collections, each started on its collection. True
  // when every collection either holds the value already or can take the
  // value with its group.
  bool canInsertInAll(const IntersectionFixedFields& intersection, std::uint32_t value,
                      const std::vector<CollectionPackingChecker>& checkers) const;
  // Counts the value with its group in every checker (no membership test).
  void reserveInAll(const IntersectionFixedFields& intersection, std::uint32_t value,
                    std::vector<CollectionPackingChecker>& checkers) const;
  // Inserts the values, each with its group, into each collection that
  // does not hold them yet: a set takes them as members, a list at its end
  // in the order of the expanded values.
  void insertAll(std::span<const NodeIndex> collections, std::span<const std::uint32_t> values) const;
  // The same, the collections of `keep` giving no value up to a cover.
  void insertAll(std::span<const NodeIndex> collections, std::span<const std::uint32_t> values,
                 std::span<const NodeIndex> keep) const;

  // The values with their groups as `collection` would receive them: each
  // value of a group replaced by the members of its group the collection
  // does not hold (each group once), the others kept.
  std::vector<std::uint32_t> expand(NodeIndex collection, std::span<const std::uint32_t> values) const;

private:
  // Takes v out of the member of an exclusive family of `collection` that
  // holds it; under a cover alone, not from a member of `targets` or
  // `keep`.
  void releaseFromFamilies(NodeIndex collection, std::uint32_t v, std::span<const NodeIndex> targets,
                           std::span<const NodeIndex> keep) const;

  Dag* dag_;
  CollectionVarMoveStructure* moveStructure_;
};

}  // namespace vorlan
