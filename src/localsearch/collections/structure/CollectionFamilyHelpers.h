// The family helpers of the collection move structure: the disjoint
// families and the cover families each collection belongs to, through
// which the set moves draw values they may add (held by no collection of a
// disjoint family) or remove (still held by another collection of every
// cover family). The family states (per-value counts, the values no member
// holds) are the Dag's family nodes; the super-group check is
// SuperGroupContext.h.
//
// Built with the collection move structure; the records never change, the
// family states they point at follow every commit.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class NodeCollectionFamily;
class RandomGenerator;

// Per collection position, the families under a disjoint node that
// contain it, in the kernel model's family order.
class CollectionGroupCounters {
public:
  void build(const Dag& dag, const CollectionVarFixedFields& fields);

  // No listed family of the collection has a member holding the value
  // (committed state); true for a collection in no disjoint family.
  bool allBelowLimit(NodeIndex collection, std::uint32_t value) const noexcept;
  // out.size() distinct values that no member of any of the collection's
  // disjoint families holds and that may enter the collection, drawn among
  // the free values of its first family; false when there are not that
  // many (without drawing when the first family has fewer free values) or
  // when the collection is in no disjoint family.
  bool pickAddableValues(NodeIndex collection, RandomGenerator& random, std::vector<std::uint32_t>& out) const;

  // Working space of the callers, sized to the largest value count of the
  // listed families.
  std::vector<bool> valueMarks;
  std::vector<std::uint32_t> scratch;

private:
  const Dag* dag_ = nullptr;
  const CollectionVarFixedFields* fields_ = nullptr;
  std::vector<std::vector<const NodeCollectionFamily*>> families_;  // by position
  mutable std::vector<std::uint32_t> accepted_;
};

// Per collection position, the families under a cover node that contain
// it, in the kernel model's family order.
class CollectionCoverFamilies {
public:
  void build(const Dag& dag, const CollectionVarFixedFields& fields);

  // out.size() distinct values of the collection whose removal keeps every
  // cover family of the collection covering them (each held by at least
  // two members of every such family) and that the collection does not
  // require, drawn among the values its first cover family holds twice or
  // more; false when they cannot be found or when the collection is in no
  // cover family.
  bool pickRemovableValues(NodeIndex collection, RandomGenerator& random, std::vector<std::uint32_t>& out) const;

  // Alternative (cover) groups: sets of values of which a solution needs
  // some, any member standing in for another. Without records there is
  // none: every collection's group is -1 and a value's only alternative is
  // itself.
  bool hasCoverGroups() const noexcept { return false; }
  std::int32_t coverGroupOf(NodeIndex /*collection*/) const noexcept { return -1; }
  // Replacement values for `values` within `group`, as many as given, into
  // `out` (overwritten): the values themselves without records.
  void alternativeValues(std::int32_t /*group*/, const std::vector<std::uint32_t>& values,
                         RandomGenerator& /*random*/, std::vector<std::uint32_t>& out) const {
    out = values;
  }
  // Remembers the replacement chosen for the group (nothing to remember
  // without records).
  void recordChoice(std::int32_t /*group*/, const std::vector<std::uint32_t>& /*values*/) noexcept {}

private:
  const Dag* dag_ = nullptr;
  const CollectionVarFixedFields* fields_ = nullptr;
  std::vector<std::vector<const NodeCollectionFamily*>> families_;  // by position
  mutable std::vector<std::uint32_t> candidates_;
  mutable std::vector<std::uint32_t> slots_;
};

}  // namespace vorlan
