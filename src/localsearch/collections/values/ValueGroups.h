// Value groups over collection decisions, read from the value relations of
// one list or set decision (CollectionValueRelations.h):
//   - an unordered group is a set of values that together relations of a
//     collection tie to one another: in that collection they are all
//     elements or none is;
//   - an ordered group is a sequence of values whose relative order the
//     relations "together and before" fix in a list: head values (before
//     the chain, unordered among themselves), the chain, tail values (after
//     the chain, unordered among themselves).
// A group holds on a listed set of collection positions (the index of a
// decision in the kernel model's category of list and set decisions), or
// on every collection decision when the list is empty.
//
// Relations that cannot name a member are skipped: a value that is
// negative (the undefined integer value included), not below 2^32 or not
// below its collection's domain size, a node that is no collection
// decision, or, for together relations, two equal values.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "localsearch/collections/values/CollectionValueRelations.h"

namespace vorlan {

class KernelDag;

struct ValueGroup {
  // At least two values, in group order: the joining order of an unordered
  // group's chain; heads, chain and tails of an ordered one.
  std::vector<std::uint32_t> values;
  bool ordered = false;
  // Collection positions in ascending order; empty: every collection.
  std::vector<std::uint32_t> collections;
  // Ordered groups: the index of the first chain value (the number of head
  // values) and of the last one; the chain is empty when chainLast is
  // chainBegin - 1. Both 0 in an unordered group.
  std::uint32_t chainBegin = 0;
  std::uint32_t chainLast = 0;

  friend bool operator==(const ValueGroup&, const ValueGroup&) = default;
};

// Where the collection decisions of a model stand: the position of a node
// (kNone for a node that is no list or set decision), the domain size of a
// collection decision (values 0 .. n - 1) and the number of decisions.
struct CollectionPositions {
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::function<std::uint32_t(std::uint32_t node)> positionOf;
  std::function<std::uint32_t(std::uint32_t node)> domainSize;
  std::uint32_t collectionCount = 0;

  // The kernel model's list and set decisions (lists first).
  static CollectionPositions of(const KernelDag& kernel);
  // The position of a relation's node when its values can be members of
  // it, else kNone.
  std::uint32_t memberPosition(std::uint32_t node, std::int64_t a, std::int64_t b) const;
};

// Appends the unordered groups of the together relations (scope 1, type 2)
// to `groups`.
void detectUnorderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                           const CollectionPositions& positions);
// Appends the ordered groups of the relations of types 3 and 4 (scope 1) to
// `groups`, merging equal groups found on several collections.
void detectOrderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                         const CollectionPositions& positions);
void detectUnorderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                           const KernelDag& kernel);
void detectOrderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                         const KernelDag& kernel);

// The order of the groups found for one value: fewer values first, then
// the first differing value, unordered before ordered, then chainBegin,
// chainLast, fewer collections, the first differing collection.
bool groupLess(const ValueGroup& a, const ValueGroup& b);

// The report line of a group (without line end): "  OrderedGroup [" heads
// ", "-separated, " |=> ", the chain " -> "-separated, " |=> ", each tail
// value followed by ", ", " ]"; or "  UnorderedGroup {" and the values; then
// " on N collections" or " on all collections".
std::string valueGroupText(const ValueGroup& group);

}  // namespace vorlan
