// The data set of a compact constant array node (kind compact_array): the
// array's content as runs of equal values. T is std::int64_t for nodes of
// sub value type bool or int, double for float nodes. The model converter
// appends the steps of the model's step array to `array`, one by one.
//
// The integer form also answers the searches that bound propagation and
// scheduling ask of a long array: where a value last occurs, how far a range
// must reach for its elements to sum to an amount, which ranges can have a
// minimum or maximum in given bounds. They work on runs, never on single
// positions: a binary search while more than 64 runs remain, then a linear
// scan, and a range sum is two prefix lookups. A search that cannot be
// answered gives an infinity code (INT64_MAX for an end, -INT64_MAX for a
// start) or -1 for a missing position.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

template <class T>
class CompactArrayDataSet final : public PDataSet {
public:
  CompactArrayDataSet() = default;
  CompactArrayDataSet(const CompactArrayDataSet&) = default;
  CompactArrayDataSet& operator=(const CompactArrayDataSet&) = default;

  // Empty: the content is too long to print.
  std::string toString() const override;
  // The compact array's hash.
  std::uint64_t hash() const override;
  // Equal runs, the sentinel included; prefix sums and bounds not compared.
  bool equals(const PDataSet& other) const override;

  // --- Searches of integer arrays; n is array.length() ---
  // The index of the run holding position i, 0 <= i <= n (n gives the
  // sentinel's index).
  std::size_t findRun(std::int64_t i) const;
  // The sum of the elements before position i, for i in run k (or i = n and
  // k the sentinel): prefix[k] + (i - start_k) * value_k, saturated.
  std::int64_t prefixAt(std::size_t k, std::int64_t i) const;
  // The largest position p <= min(a, n - 1) whose element is >= x (<= x for
  // lastPosAtMost), or -1.
  std::int64_t lastPosAtLeast(double x, std::int64_t a) const;
  std::int64_t lastPosAtMost(double x, std::int64_t a) const;
  // The smallest end e such that the elements of [a, e) sum to at least b:
  // a when b <= 0; INT64_MAX when a is undefined or outside [0, n), or when
  // no end reaches b; a again when the sums meet opposite infinities.
  std::int64_t earliestEnd(std::int64_t a, std::int64_t b) const;
  // The largest start s such that the elements of [s, a) sum to at least b:
  // a when b <= 0; -INT64_MAX when a is undefined or outside (0, n], or when
  // no start reaches b; a again when the sums meet opposite infinities.
  std::int64_t latestStart(std::int64_t a, std::int64_t b) const;

  // Where a range [s, e) of elements within `positions` (clipped to the
  // array) can start and end for its minimum (minSupport) or maximum
  // (maxSupport) to lie in `bounds`. The answer may be wider than exact: the
  // searches look one position past positions.hi. Both ranges are empty
  // when no stretch qualifies, each one when its ends cross; +-INT64_MAX
  // ends become +-inf.
  struct Support {
    DoubleInterval start;
    DoubleInterval end;
  };
  Support minSupport(Int64Interval positions, DoubleInterval bounds) const;
  Support maxSupport(Int64Interval positions, DoubleInterval bounds) const;

  CompactArray<T> array;

private:
  // The first position >= from whose element is >= x (atLeast) or <= x,
  // or -1.
  std::int64_t firstPosFrom(std::int64_t from, double x, bool atLeast) const;
  // The last position <= a whose element is >= x (atLeast) or <= x, or -1.
  std::int64_t lastPosUpTo(double x, std::int64_t a, bool atLeast) const;
  // minSupport when forMin, else maxSupport.
  Support support(Int64Interval positions, DoubleInterval bounds, bool forMin) const;
  // No element is negative, so prefix sums never decrease.
  bool isMonotone() const;
};

// The searches exist for integer arrays only.
template <>
std::size_t CompactArrayDataSet<std::int64_t>::findRun(std::int64_t i) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::prefixAt(std::size_t k, std::int64_t i) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::lastPosAtLeast(double x, std::int64_t a) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::lastPosAtMost(double x, std::int64_t a) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::earliestEnd(std::int64_t a, std::int64_t b) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::latestStart(std::int64_t a, std::int64_t b) const;
template <>
CompactArrayDataSet<std::int64_t>::Support CompactArrayDataSet<std::int64_t>::minSupport(Int64Interval positions, DoubleInterval bounds) const;
template <>
CompactArrayDataSet<std::int64_t>::Support CompactArrayDataSet<std::int64_t>::maxSupport(Int64Interval positions, DoubleInterval bounds) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::firstPosFrom(std::int64_t from, double x, bool atLeast) const;
template <>
std::int64_t CompactArrayDataSet<std::int64_t>::lastPosUpTo(double x, std::int64_t a, bool atLeast) const;
template <>
CompactArrayDataSet<std::int64_t>::Support CompactArrayDataSet<std::int64_t>::support(Int64Interval positions, DoubleInterval bounds, bool forMin) const;
template <>
bool CompactArrayDataSet<std::int64_t>::isMonotone() const;

template <class T>
using CompactArrayDataSetManager = TypedDataSetManager<CompactArrayDataSet<T>>;

extern template class CompactArrayDataSet<std::int64_t>;
extern template class CompactArrayDataSet<double>;

}  // namespace vorlan
