// A long constant array stored as runs of equal values.
//
// Invariants:
//   runs_: (start, value) pairs with strictly increasing starts, the first
//     at 0. Run k covers the indices from its start up to the next run's
//     start minus one. The last pair is a sentinel whose start is the array
//     length and whose value is 0 and means nothing; the empty array is the
//     single sentinel (0, 0).
//   prefixSums_: one entry per pair: entry k is the sum of the elements
//     before run k's start, so the sentinel's entry is the total ([0] for
//     the empty array).
//   bounds_: [smallest run value, largest run value], [1, -1] while there is
//     no run; NaN values are left out.
// T is std::int64_t (sums and products in the saturating encoding of
// integer values, core/NumericHelpers.h) or double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "presolve/Interval.h"

namespace vorlan {

// Above this many candidate runs a search over the runs halves its window;
// below it a linear scan over contiguous entries is faster.
inline constexpr std::size_t kLinearScanRuns = 64;

template <class T>
struct CompactRun {
  std::int64_t start = 0;
  T value = 0;

  // Doubles compare as values: a NaN value makes two runs differ.
  friend bool operator==(const CompactRun&, const CompactRun&) = default;
};

template <class T>
using CompactBounds = std::conditional_t<std::is_same_v<T, double>, DoubleInterval, Int64Interval>;

template <class T>
class CompactArray {
public:
  using Run = CompactRun<T>;
  using Bounds = CompactBounds<T>;

  // The empty array.
  CompactArray();
  // The array of these values, equal neighbours merged into one run.
  static CompactArray fromValues(std::span<const T> values);

  const std::vector<Run>& runs() const noexcept { return runs_; }
  const std::vector<T>& prefixSums() const noexcept { return prefixSums_; }
  const Bounds& bounds() const noexcept { return bounds_; }
  // The number of elements.
  std::int64_t length() const noexcept { return runs_.back().start; }
  // The number of runs, the sentinel not counted.
  std::size_t nbRuns() const noexcept { return runs_.size() - 1; }

  // Appends n copies of v: the last run grows when its value equals v (a NaN
  // equals nothing), otherwise v starts a new run. A step of n <= 0 values
  // changes nothing. The end saturates at +inf, and the prefix sum grows by
  // (new end - old end) * v in the value space: an infinity met in a run
  // makes the later sums infinite, opposite infinities make them undefined.
  void appendStep(std::int64_t n, T v);
  // Appends every run of `other` in order, as appendStep does (so a first
  // run equal to this array's last one extends it).
  void appendAll(const CompactArray& other);
  // The elements from..to-1, re-based to start at 0; the part past the end
  // is left out, and from >= to or from >= length() gives the empty array.
  // from must not be negative.
  CompactArray slice(std::int64_t from, std::int64_t to) const;

  // The index of the run that holds element i, 0 <= i < length().
  std::size_t runIndexAt(std::int64_t i) const noexcept;
  // Element i, 0 <= i < length().
  T valueAt(std::int64_t i) const noexcept { return runs_[runIndexAt(i)].value; }

  // The same pairs, the sentinel included, with equal starts and values
  // (doubles compared as values); prefix sums and bounds follow from them.
  bool sameRuns(const CompactArray& other) const noexcept;
  // The number of runs without the sentinel, then each run's start and
  // value, folded into 0; the sentinel, prefix sums and bounds do not enter.
  std::uint64_t hash() const noexcept;

private:
  std::vector<Run> runs_;
  std::vector<T> prefixSums_;
  Bounds bounds_;
};

extern template class CompactArray<std::int64_t>;
extern template class CompactArray<double>;

}  // namespace vorlan
