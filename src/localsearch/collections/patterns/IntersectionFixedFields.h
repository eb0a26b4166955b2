// The intersections of collections the model bounds the size of (a count
// over an `intersection` of set or list decisions and constant arrays), as
// the set moves that add common values to several collections read them.
// Each intersection node found on the presolve graph becomes one
// IntersectionFixedFields: its collections and constant arrays, the bounds
// of its element count and the values that can be common to all its
// collections at all (its possible values). The holder indexes them by
// collection position, so a move on one collection finds the intersections
// it takes part in in constant time.
//
// Built once before the search (after the collection structure's value
// requirements are known) and read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/patterns/FlatIntersectionPatterns.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;

class IntersectionFixedFields {
public:
  IntersectionFixedFields(NodeIndex node, const KernelDag& kernel, std::vector<NodeIndex> collections,
                          std::vector<NodeIndex> constArrays, std::array<double, 2> bounds);

  // The possible values: 0 .. n - 1 (n the smallest value count of the
  // collections) that every constant array holds (its elements truncated
  // toward zero) and no collection forbids, ascending. A non-empty count
  // interval is then narrowed: its upper bound to at most their number, its
  // lower bound to at least 0.
  void computePossibleValues(const CollectionVarFixedFields& fields);
  // No collection of the intersection has the value excluded.
  bool isValueAllowed(std::int64_t value, const CollectionVarFixedFields& fields) const;

  // The upper bound of the count when the interval is not empty, else 0,
  // truncated to 32 bits (the report's maximal count).
  std::uint32_t maxCount() const noexcept;
  bool boundsEmpty() const noexcept { return bounds[1] < bounds[0]; }

  NodeIndex node;
  const KernelDag* kernel;
  std::vector<NodeIndex> collections;  // ascending, distinct, at least one
  std::vector<NodeIndex> constArrays;  // ascending, distinct
  std::array<double, 2> bounds;        // lower, upper; empty when upper < lower
  std::vector<std::int64_t> possibleValues;
};

class IntersectionsFixedFields {
public:
  explicit IntersectionsFixedFields(const KernelDag& kernel) : kernel(&kernel) {}

  // The intersections of the collection at `position` (none past the table).
  const std::vector<const IntersectionFixedFields*>& intersectionsOf(std::uint32_t position) const noexcept;

  // "[IntersectionFixedFields]", the count and, when there is any
  // intersection, the ranges of its measures (collections, constant
  // arrays, maximal count, possible values); `details` adds a histogram of
  // each.
  std::string report(bool details) const;

  const KernelDag* kernel;
  std::vector<std::unique_ptr<IntersectionFixedFields>> intersections;  // in record order
  std::vector<std::vector<const IntersectionFixedFields*>> intersectionsPerCollection;  // by collection position
};

// Fills the holder from the records of the flat intersection detection
// (their node indices are kernel indices), then writes the report on the
// "ls" trace from verbosity 2 (with histograms from 5). A record naming a
// node that is no collection decision of the model is skipped.
void detectIntersectionFixedFields(IntersectionsFixedFields& holder, const KernelDag& kernel,
                                   const std::vector<IntersectionPattern>& records,
                                   const CollectionVarFixedFields& fields);

// The conversion of a constant-array element to a value: NaN gives the
// smallest 64-bit integer, values at or above 2^63 the largest, values at
// or below -2^63 the smallest plus one; others are truncated toward zero.
std::int64_t intersectionElementValue(double x) noexcept;

}  // namespace vorlan
