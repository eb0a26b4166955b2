/*
 * Builds run-length arrays, reads them by position, and compares and hashes them. New content
 * enters through appendStep, which keeps runs, prefix sums and bounds in step; fromValues,
 * appendAll and slice all build through it and so share its merging of equal neighbours. Position
 * lookups go through runIndexAt, while comparison and hashing read the runs alone. Small overloads
 * let one template body serve both saturating integers and doubles.
 */
#include "presolve/datasets/CompactArray.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/NumericHelpers.h"
#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

// n copies of v, summed; n is a length in the value space (+inf when the
// end saturated, undefined past it).
std::int64_t stepTotal(std::int64_t n, std::int64_t v) noexcept { return multiplyInt64Saturated(n, v); }
double stepTotal(std::int64_t n, double v) noexcept { return int64ToDouble(n) * v; }

std::int64_t addTotals(std::int64_t a, std::int64_t b) noexcept { return saturatingAdd(a, b); }
double addTotals(double a, double b) noexcept { return a + b; }

bool isNanValue(std::int64_t) noexcept { return false; }
bool isNanValue(double v) noexcept { return std::isnan(v); }

}  // namespace

template <class T>
CompactArray<T>::CompactArray() : runs_{Run{0, 0}}, prefixSums_{0}, bounds_{Bounds::empty()} {}

template <class T>
CompactArray<T> CompactArray<T>::fromValues(std::span<const T> values) {
  CompactArray result;
  std::size_t j = 0;
  while (j < values.size()) {
    std::size_t r = j + 1;
    while (r < values.size() && values[r] == values[j]) ++r;  // a NaN ends its run
    result.appendStep(static_cast<std::int64_t>(r - j), values[j]);
    j = r;
  }
  return result;
}

template <class T>
void CompactArray<T>::appendStep(std::int64_t n, T v) {
  if (n <= 0) return;
  const std::int64_t oldEnd = runs_.back().start;
  const std::int64_t end = addIntValues(oldEnd, n);
  const T total = stepTotal(subIntValues(end, oldEnd), v);
  // A merge can leave bounds_ alone, since v equals a value already counted there.
  if (runs_.size() > 1 && runs_[runs_.size() - 2].value == v) {
    runs_.back().start = end;
    prefixSums_.back() = addTotals(prefixSums_.back(), total);
    return;
  }
  // With runs (0,5),(5,0), adding 4 copies of 2 gives (0,5),(5,2),(9,0) and prefix sums 0, 25, 33.
  runs_.back().value = v;  // the sentinel becomes the new run
  runs_.push_back(Run{end, 0});
  prefixSums_.push_back(addTotals(prefixSums_.back(), total));
  // A NaN is stored and turns the later prefix sums into NaN, but must not reach bounds_.
  if (isNanValue(v)) return;
  if (bounds_.isEmpty()) {
    bounds_ = Bounds{v, v};
  } else {
    bounds_.lo = std::min(bounds_.lo, v);
    bounds_.hi = std::max(bounds_.hi, v);
  }
}

template <class T>
void CompactArray<T>::appendAll(const CompactArray& other) {
  for (std::size_t k = 0; k < other.nbRuns(); ++k)
    appendStep(other.runs_[k + 1].start - other.runs_[k].start, other.runs_[k].value);
}

template <class T>
CompactArray<T> CompactArray<T>::slice(std::int64_t from, std::int64_t to) const {
  assert(from >= 0);
  CompactArray result;
  from = std::max<std::int64_t>(from, 0);
  to = std::min(to, length());
  if (from >= to) return result;
  // For runs (0,5),(5,2),(9,0), slice(3, 7) takes two 5s from run 0 and two 2s from run 1, then
  // stops at run 2.
  for (std::size_t k = runIndexAt(from); k < nbRuns(); ++k) {
    const std::int64_t lo = std::max(from, runs_[k].start);
    const std::int64_t hi = std::min(to, runs_[k + 1].start);
    if (lo >= hi) break;
    result.appendStep(hi - lo, runs_[k].value);
  }
  return result;
}

template <class T>
std::size_t CompactArray<T>::runIndexAt(std::int64_t i) const noexcept {
  assert(i >= 0 && i < length());
  // Invariant: runs_[lo].start <= i < runs_[hi].start.
  std::size_t lo = 0;
  // The sentinel's start is the length, which exceeds i, so the final scan stops before reading
  // past it.
  std::size_t hi = nbRuns();
  while (hi - lo > kLinearScanRuns) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (runs_[mid].start <= i) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (runs_[lo + 1].start <= i) ++lo;
  return lo;
}

template <class T>
bool CompactArray<T>::sameRuns(const CompactArray& other) const noexcept {
  // An array holding a NaN therefore differs even from itself.
  return runs_ == other.runs_;
}

template <class T>
std::uint64_t CompactArray<T>::hash() const noexcept {
  WordHasher hasher;
  hasher.addWord(nbRuns());
  for (std::size_t k = 0; k < nbRuns(); ++k) {
    // The length is not hashed, so arrays differing only in their last run's length collide;
    // sameRuns separates them.
    hasher.add(runs_[k].start);
    hasher.add(runs_[k].value);
  }
  return hasher.value();
}

template class CompactArray<std::int64_t>;
template class CompactArray<double>;

}  // namespace vorlan
