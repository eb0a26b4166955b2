// Puts values of a candidate pool into collection decisions (sets and
// lists): a list shorter than its lower size bound, or every member of a
// collection family that still has room.
//
// CollectionFiller fills one collection: it takes values one at a time from
// the pool, keeps value groups together, never lets the collection pass its
// packing limits (a CollectionPackingChecker) and, for routed lists, either
// prefers the value nearest to the list's last element (nearest variant,
// over a distance element) or appends the chosen values at the end in the
// order of the bounds of their ordering nodes (ordered variant). Otherwise
// it takes the first acceptable value of a bounded scan from a random start
// (plain variant). FamilyFiller runs it over the members of a family.
//
// The pool belongs to the caller: an IndexedPermutation over the values
// 0 .. n - 1 of the collection whose active prefix holds the values still
// available. Taking a value moves it out of the prefix.
//
// The routing structure detects no distance element and no ordering record
// yet, so fill always runs the plain variant; fillWith lets a caller (and
// the tests) hand a distance element or an ordering record directly. Value
// groups are not detected either: every value is a group of its own, and
// the group paths below only see that case.
//
// Edits go through the context's Dag (set: add-to-set; list: append), which
// marks the collection modified and tells the collection listeners. Not
// shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;

// Values required in, forbidden from or free for every collection of a
// family: one row per collection family, by its position in the kernel
// model's collection-family category, with one state per value; an empty
// row for a family without such values.
struct FamilyValueTable {
  static constexpr std::int32_t kRequired = 0;
  static constexpr std::int32_t kForbidden = 1;
  static constexpr std::int32_t kFree = 2;

  std::vector<std::vector<std::int32_t>> states;

  bool forbids(std::uint32_t family, std::uint32_t value) const noexcept {
    return family < states.size() && value < states[family].size() && states[family][value] == kForbidden;
  }
};

// One entry of a distance element's neighbour list.
struct FillNeighbour {
  std::uint32_t value = 0;
  double distance = 0;
};

// The distances between the values of a routed list: the distance function
// and, for every value, a list of near values with their distances.
class FillDistance {
public:
  virtual ~FillDistance() = default;
  // How many neighbour entries a search looks at.
  virtual std::uint32_t neighbourCount() const noexcept = 0;
  virtual std::span<const FillNeighbour> neighbours(std::uint32_t value) const noexcept = 0;
  virtual double distance(std::uint32_t from, std::uint32_t to) const noexcept = 0;
};

// The nodes whose bounds order the values of a routed list: for value v,
// start at child v of `array` and follow `path` (child positions); the
// node reached orders v by its bounds (the upper bound first).
struct ListOrderingRecord {
  NodeIndex list = 0;
  NodeIndex array = 0;
  std::vector<std::uint32_t> path;

  NodeIndex orderingNode(const KernelDag& kernel, std::uint32_t value) const noexcept;
};

class CollectionFiller {
public:
  // The context (its Dag, record and generator) must outlive the filler.
  explicit CollectionFiller(CollectionVarMoveStructure& context) : context_(&context) {}

  // The number of collections sharing the pool (at least 1): the scan of
  // one pick looks at max(50, 10000 / sharing) values at most.
  void setSharing(std::uint32_t sharing) noexcept { sharing_ = sharing == 0 ? 1 : sharing; }
  std::uint32_t sharing() const noexcept { return sharing_; }
  std::uint32_t scanLimit() const noexcept;

  // Adds values of `pool` to `collection` until its size reaches `target`
  // (compared unsigned: -1 never stops), its checker is full, the pool is
  // empty or no value passes the candidate test. `table` may be null.
  void fill(NodeIndex collection, IndexedPermutation& pool, const FamilyValueTable* table, std::int64_t target);
  // The same with a given distance element and ordering record (either may
  // be null): the ordered variant when `ordering` is set, else the nearest
  // variant when `distance` is set, else the plain one.
  void fillWith(NodeIndex collection, IndexedPermutation& pool, const FamilyValueTable* table, std::int64_t target,
                const FillDistance* distance, const ListOrderingRecord* ordering);

  // Candidate tests of the last fill: their total and the most one pick
  // made.
  std::uint64_t candidateTests() const noexcept { return candidateTests_; }
  std::uint64_t mostTestsInOnePick() const noexcept { return mostTestsInOnePick_; }

private:
  Dag& dag() const noexcept;
  const CollectionVarFixedFields& fields() const noexcept;
  std::uint64_t currentSize() const noexcept;
  // The values that go with v: its group's members still in the pool, in
  // group order, or v alone.
  void groupFor(std::uint32_t value, const IndexedPermutation& pool);
  // The group of v passes: no member is excluded from the collection or
  // forbidden in a family holding it directly, and the checker can add
  // them all. Leaves the group in group_.
  bool passes(std::uint32_t value, const IndexedPermutation& pool, const FamilyValueTable* table);
  // Adds the group in group_ (to pending_ when `deferred`) and takes it
  // from the pool.
  void take(IndexedPermutation& pool, bool deferred);
  // The first value passing the test in a scan of min(L, top) pool values
  // from a random start; -1 when none.
  std::int64_t scanFirst(const IndexedPermutation& pool, const FamilyValueTable* table);
  std::int64_t nearestValue(std::int64_t reference, const IndexedPermutation& pool, const FamilyValueTable* table);
  void endPick() noexcept;

  void fillPlain(IndexedPermutation& pool, const FamilyValueTable* table, std::uint64_t target);
  void fillNearest(IndexedPermutation& pool, const FamilyValueTable* table, std::uint64_t target);
  void fillOrdered(IndexedPermutation& pool, const FamilyValueTable* table, std::uint64_t target);

  CollectionVarMoveStructure* context_;
  CollectionPackingChecker checker_;
  const FillDistance* distance_ = nullptr;
  const ListOrderingRecord* ordering_ = nullptr;
  NodeIndex collection_ = 0;
  std::uint32_t sharing_ = 1;
  std::vector<std::uint32_t> pending_;
  std::vector<std::uint32_t> group_;
  std::uint64_t candidateTests_ = 0;
  std::uint64_t testsInPick_ = 0;
  std::uint64_t mostTestsInOnePick_ = 0;
};

// The collections a family filler works on: `node` (a collection family
// node, or any id naming the explicit list) and `members`, the collections
// used when the fill is asked for `node` itself (else the children of the
// node asked for are used); `skip` holds one flag per collection position
// (the kernel model's aggregated category of collection decisions), set
// for the collections to leave alone.
struct FillFamily {
  NodeIndex node = 0;
  std::vector<NodeIndex> members;
  std::vector<bool> skip;
};

class FamilyFiller {
public:
  // `family`, the context and the generator must outlive the filler.
  FamilyFiller(const FillFamily& family, CollectionVarMoveStructure& context);

  // Fills the members in turn from a random start (wrapping), each to its
  // packing limits (target -1), skipping flagged members and members
  // without packing limits; stops as soon as the pool is empty.
  void fillFamily(NodeIndex family, IndexedPermutation& pool, const FamilyValueTable* table);

  CollectionFiller& filler() noexcept { return filler_; }

private:
  const FillFamily* family_;
  RandomGenerator* rng_;
  const CollectionVarFixedFields* packingContext_;
  CollectionFiller filler_;
};

}  // namespace vorlan
