// The choices of the set moves that work on the bounded intersections of
// collections (IntersectionFixedFields): an intersection reached through a
// set the collection move structure's candidate picker proposes, and
// values that are not yet common to all its collections.
//
// The current intersection of a record is the set of its possible values
// that every one of its collections holds in the tentative solution (a
// possible value is one every constant array of the record holds). Its
// required size is the upper bound of the record's count, its lower bound
// the lower one; a record is under its requirement when the required size
// is at least the lower bound and above the current size, and its deficit
// is then the required size, truncated, minus the current size (else 0).
//
// Entry modes: 0 a record whose intersection is not empty (from a random
// start), 1 a record under its requirement (from a random start), 2 the
// record with the smallest non-empty intersection, 3 the one with the
// largest (the first on ties). Mode 1 picks the set among all sets of the
// slot, the others among the non-empty ones (the targeted pick first when
// the picker's targeting flag is set).
//
// A light object over the move structure and the intersection holder; the
// picker it drives is the move structure's. Not shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarMoveStructure;
class IntersectionFixedFields;
class IntersectionsFixedFields;

class IntersectionSelector {
public:
  static constexpr std::uint32_t kMaxAttempts = 100;

  // `intersections` may be null (no record: nothing is ever chosen).
  IntersectionSelector(CollectionVarMoveStructure& structure, const IntersectionsFixedFields* intersections) noexcept
      : structure_(&structure), intersections_(intersections) {}
  virtual ~IntersectionSelector() = default;

  // Resets the picker (any set, any size), draws its targeting flag with
  // `targetingRate` and makes up to 100 attempts, each activating one
  // more set; null when the picker offers none or every attempt found no
  // record.
  const IntersectionFixedFields* chooseIntersection(int mode, std::uint32_t targetingRate);
  // k distinct possible values of the record not common to all its
  // collections, in drawing order, after at most 100 k draws; true when
  // exactly k were found (k = 0 gives true).
  bool chooseNewValues(const IntersectionFixedFields& record, std::uint32_t k, std::vector<std::uint32_t>& out);
  // Every collection of the record holds the value (tentative values).
  bool inAllCollections(const IntersectionFixedFields& record, std::uint32_t value) const;
  // From a random start among the records of the collection, wrapping,
  // the first under its requirement; null when none.
  const IntersectionFixedFields* growableIntersection(NodeIndex collection);

  // The current intersection, ascending.
  std::vector<std::uint32_t> currentValues(const IntersectionFixedFields& record) const;
  std::uint64_t currentSize(const IntersectionFixedFields& record) const;
  bool isUnderRequirement(const IntersectionFixedFields& record) const;
  std::uint64_t deficit(const IntersectionFixedFields& record) const;
  // Whether the value is a possible value of the record.
  static bool isPossible(const IntersectionFixedFields& record, std::uint32_t value) noexcept;
  // Some collection of the record is a list decision.
  static bool hasList(const IntersectionFixedFields& record);
  // Two collections of the record are members of one family under a
  // partition or disjoint constraint: no value can be common to them in a
  // feasible solution.
  bool sharesExclusiveFamily(const IntersectionFixedFields& record) const;
  // The records none of whose collections is a list decision.
  static std::uint32_t countSetOnly(const IntersectionsFixedFields* intersections);

private:
  std::span<const IntersectionFixedFields* const> recordsOf(NodeIndex collection) const;
  const IntersectionFixedFields* pickAmong(std::span<const IntersectionFixedFields* const> records, int mode);

  CollectionVarMoveStructure* structure_;
  const IntersectionsFixedFields* intersections_;
};

}  // namespace vorlan
