// The state that collection views point into, for the owners that keep
// it outside their handler: the result stores of the set operators
// (TrackedValueSet), the candidate table of an indexed subset
// (HashedDoubleSet), and the small types of list and value-array owners.
//
// These are plain records: their owners fill and change them; a
// CollectionData view only reads them (the one write is the sorting of a
// hash store's touched list, see TouchedValueList).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// Per value, how many times the store holds it. Keys are exact doubles
// (never NaN: undefined elements are counted apart).
using HashValueCounts = std::unordered_map<double, std::uint32_t>;

// The values a hash store touched during the current move, as the doubles
// themselves, and whether the list is already sorted and free of repeats.
// The added and removed visits sort it once per move (the only write a
// view makes); the owner clears it at commit and rollback.
struct TouchedValueList {
  std::vector<double> values;
  bool sortedUnique = true;

  void push(double v) {
    values.push_back(v);
    sortedUnique = false;
  }
  void clear() noexcept {
    values.clear();
    sortedUnique = true;
  }
  // Sorts ascending and removes repeats, once.
  void sortUnique();
};

// The result store of a set operator (union, intersection, distinct).
// Dense-range stores keep one bit per integer of [min, max]; hash-counts
// stores count values in two maps; a child-view store forwards the view of
// a child and has no view of its own (Empty).
struct TrackedValueSet {
  enum class Kind : std::uint8_t { DenseRange, HashCounts, ChildView };

  Kind kind = Kind::ChildView;
  bool trackChanges = false;  // added and removed elements can be listed
  std::uint32_t committedUndefined = 0;
  std::uint32_t tentativeUndefined = 0;

  // Dense range: bit p stands for min + p.
  KernelBitset committedBits;
  KernelBitset tentativeBits;
  std::vector<std::uint64_t> touchedPositions;
  std::uint32_t committedCount = 0;
  std::uint32_t tentativeCount = 0;
  std::int64_t min = 0;
  std::int64_t max = -1;

  // Hash counts: the tentative map is read while `dirty` is set.
  HashValueCounts committedCounts;
  HashValueCounts tentativeCounts;
  TouchedValueList touchedValues;
  bool dirty = false;
};

// A table of candidate values by position, hashed by their integer value
// (the integer value space of toInt64Saturated).
struct HashedDoubleSet {
  std::vector<double> values;
  std::unordered_map<std::int64_t, std::uint32_t> positions;

  // Appends v unless its integer value is already there; its position.
  std::uint32_t insert(double v);
  // The position of the integer value v, -1 when absent.
  std::int64_t find(std::int64_t v) const noexcept;
};

// One tentative change of a list decision: `value` sits at `position`
// during the move; position -1 when the value was moved out of the list.
struct ListChangeEntry {
  std::int64_t position = -1;
  std::int64_t value = 0;
};

// Committed position of each committed value of a list decision.
using ListPositionMap = std::unordered_map<std::uint32_t, std::uint32_t>;

// Child positions of a value array changed since the last commit.
using ModifiedPositions = std::unordered_set<std::uint32_t>;

}  // namespace vorlan
