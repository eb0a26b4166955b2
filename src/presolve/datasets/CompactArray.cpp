#include "presolve/datasets/CompactArray.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/NumericHelpers.h"
#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

// n copies of v, summed.
std::int64_t stepTotal(std::int64_t n, std::int64_t v) noexcept { return multiplyInt64Saturated(n, v); }
double stepTotal(std::int64_t n, double v) noexcept { return static_cast<double>(n) * v; }

std::int64_t addTotals(std::int64_t a, std::int64_t b) noexcept { return saturatingAdd(a, b); }
double addTotals(double a, double b) noexcept { return a + b; }

bool isNanValue(std::int64_t) noexcept { return false; }
bool isNanValue(double v) noexcept { return std::isnan(v); }

}  // namespace

template <class T>
CompactArray<T>::CompactArray() : runs_{Run{0, 0}}, prefixSums_{0}, bounds_{Bounds::empty()} {}

template <class T>
void CompactArray<T>::appendStep(std::int64_t n, T v) {
  if (n <= 0) return;
  const T total = stepTotal(n, v);
  if (runs_.size() > 1 && runs_[runs_.size() - 2].value == v) {
    runs_.back().start += n;
    prefixSums_.back() = addTotals(prefixSums_.back(), total);
    return;
  }
  const std::int64_t end = runs_.back().start + n;
  runs_.back().value = v;  // the sentinel becomes the new run
  runs_.push_back(Run{end, 0});
  prefixSums_.push_back(addTotals(prefixSums_.back(), total));
  if (isNanValue(v)) return;
  if (bounds_.isEmpty()) {
    bounds_ = Bounds{v, v};
  } else {
    bounds_.lo = std::min(bounds_.lo, v);
    bounds_.hi = std::max(bounds_.hi, v);
  }
}

template <class T>
std::size_t CompactArray<T>::runIndexAt(std::int64_t i) const noexcept {
  assert(i >= 0 && i < length());
  // Invariant: runs_[lo].start <= i < runs_[hi].start.
  std::size_t lo = 0;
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
  return runs_ == other.runs_;
}

template <class T>
std::uint64_t CompactArray<T>::hash() const noexcept {
  WordHasher hasher;
  hasher.addWord(nbRuns());
  for (std::size_t k = 0; k < nbRuns(); ++k) {
    hasher.add(runs_[k].start);
    hasher.add(runs_[k].value);
  }
  return hasher.value();
}

template class CompactArray<std::int64_t>;
template class CompactArray<double>;

}  // namespace vorlan
