#include "presolve/datasets/CompactArrayDataSet.h"

#include <algorithm>
#include <cassert>

namespace vorlan {

namespace {

// ceil(a / b) for a defined a and a finite b != 0; an infinite a gives the
// infinity of the quotient's sign.
std::int64_t ceilQuotient(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntPlusInfinity || a == kIntMinusInfinity) {
    return (a > 0) == (b > 0) ? kIntPlusInfinity : kIntMinusInfinity;
  }
  std::int64_t q = a / b;
  const std::int64_t r = a % b;
  if (r != 0 && (r > 0) == (b > 0)) ++q;
  return q;
}

// The element passes the test "at least x" (or "at most x"). Written as the
// negation of the opposite comparison, so a NaN x lets every element pass.
bool passes(std::int64_t v, double x, bool atLeast) noexcept {
  const double d = int64ToDouble(v);
  return atLeast ? !(d < x) : !(d > x);
}

}  // namespace

template <class T>
std::string CompactArrayDataSet<T>::toString() const {
  return {};
}

template <class T>
std::uint64_t CompactArrayDataSet<T>::hash() const {
  return array.hash();
}

template <class T>
bool CompactArrayDataSet<T>::equals(const PDataSet& other) const {
  return array.sameRuns(static_cast<const CompactArrayDataSet&>(other).array);
}

template <>
std::size_t CompactArrayDataSet<std::int64_t>::findRun(std::int64_t i) const {
  if (i >= array.length()) return array.nbRuns();
  return i <= 0 ? 0 : array.runIndexAt(i);
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::prefixAt(std::size_t k, std::int64_t i) const {
  const auto& run = array.runs()[k];
  return addInt64Saturated(array.prefixSums()[k], multiplyInt64Saturated(subIntValues(i, run.start), run.value));
}

template <>
bool CompactArrayDataSet<std::int64_t>::isMonotone() const {
  return array.bounds().isEmpty() || array.bounds().lo >= 0;
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::lastPosUpTo(double x, std::int64_t a, bool atLeast) const {
  a = std::min(a, array.length() - 1);
  if (a < 0) return -1;
  const auto& runs = array.runs();
  const std::size_t first = findRun(a);
  std::size_t k = first;
  while (!passes(runs[k].value, x, atLeast)) {
    if (k == 0) return -1;
    --k;
  }
  return k == first ? a : runs[k + 1].start - 1;
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::firstPosFrom(std::int64_t from, double x, bool atLeast) const {
  from = std::max<std::int64_t>(from, 0);
  if (from >= array.length()) return -1;
  const auto& runs = array.runs();
  for (std::size_t k = findRun(from); k < array.nbRuns(); ++k) {
    if (passes(runs[k].value, x, atLeast)) return std::max(runs[k].start, from);
  }
  return -1;
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::lastPosAtLeast(double x, std::int64_t a) const {
  return lastPosUpTo(x, a, true);
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::lastPosAtMost(double x, std::int64_t a) const {
  return lastPosUpTo(x, a, false);
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::earliestEnd(std::int64_t a, std::int64_t b) const {
  if (a == kIntUndefined) return kIntPlusInfinity;
  if (b <= 0) return a;
  if (a < 0 || a >= array.length()) return kIntPlusInfinity;
  const auto& runs = array.runs();
  const auto& prefix = array.prefixSums();
  const std::size_t last = array.nbRuns();  // the sentinel: its prefix is the total
  const std::size_t runOfA = findRun(a);
  const std::int64_t target = addIntValues(b, prefixAt(runOfA, a));
  if (target == kIntUndefined) return a;  // sums of opposite infinities: nothing known
  const bool monotone = isMonotone();
  if (monotone && prefix[last] < target) return kIntPlusInfinity;

  // The first entry after a's run whose prefix reaches the target.
  std::size_t lo = runOfA + 1;
  if (monotone) {
    std::size_t hi = last;  // prefix[hi] >= target
    while (hi - lo > kLinearScanRuns) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (prefix[mid] >= target) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
  }
  std::size_t j = lo;
  while (j <= last && prefix[j] < target) ++j;
  if (j > last) return kIntPlusInfinity;
  // The target is reached inside the run before j unless j meets it exactly.
  const std::size_t k = prefix[j] > target ? j - 1 : j;
  const std::int64_t start = runs[k].start;
  const std::int64_t value = runs[k].value;
  if (value != 0) {
    const std::int64_t missing = subIntValues(target, prefix[k]);
    if (missing == kIntUndefined) return a;
    return addIntValues(start, ceilQuotient(missing, value));
  }
  if (array.bounds().isEmpty()) return start;
  if (array.bounds().lo < 0 && target != prefix[k]) return kIntPlusInfinity;
  return start;
}

template <>
std::int64_t CompactArrayDataSet<std::int64_t>::latestStart(std::int64_t a, std::int64_t b) const {
  if (a == kIntUndefined) return kIntMinusInfinity;
  if (b <= 0) return a;
  if (a <= 0 || a > array.length()) return kIntMinusInfinity;
  const auto& runs = array.runs();
  const auto& prefix = array.prefixSums();
  const std::int64_t total = prefix[array.nbRuns()];
  const std::size_t runOfA = findRun(a);
  const std::int64_t target = addIntValues(b, subIntValues(total, prefixAt(runOfA, a)));
  if (target == kIntUndefined) return a;  // sums of opposite infinities: nothing known
  const bool monotone = isMonotone();
  if (monotone && total < target) return kIntMinusInfinity;

  // The last run at or before a's run whose suffix sum reaches the target.
  const auto suffix = [&](std::size_t j) { return subIntValues(total, prefix[j]); };
  const auto reaches = [&](std::size_t j) {
    const std::int64_t s = suffix(j);
    return s != kIntUndefined && s >= target;
  };
  std::size_t j = runOfA;
  if (monotone) {
    std::size_t lo = 0;  // the suffix of run 0 is the total, which reaches
    while (j - lo > kLinearScanRuns) {
      const std::size_t mid = lo + (j - lo + 1) / 2;
      if (reaches(mid)) {
        lo = mid;
      } else {
        j = mid - 1;
      }
    }
  }
  while (j > 0 && !reaches(j)) --j;
  if (suffix(j) != kIntUndefined && suffix(j) > target) ++j;
  assert(j <= array.nbRuns());

  // What is still missing comes from the run before j, counted backwards.
  const std::int64_t missing = subIntValues(target, suffix(j));
  if (missing == kIntUndefined) return a;
  const std::int64_t start = runs[j].start;
  const std::int64_t value = j == 0 ? 0 : runs[j - 1].value;
  if (value != 0) return subIntValues(start, ceilQuotient(missing, value));
  if (array.bounds().isEmpty()) return start;
  if (array.bounds().lo < 0 && missing != 0) return kIntMinusInfinity;
  return start;
}

template <>
CompactArrayDataSet<std::int64_t>::Support CompactArrayDataSet<std::int64_t>::support(Int64Interval positions, DoubleInterval bounds, bool forMin) const {
  const Support none{DoubleInterval::empty(), DoubleInterval::empty()};
  // Every covered element must pass `keep`; one of them must pass `hit`.
  const double keep = forMin ? bounds.lo : bounds.hi;
  const double hit = forMin ? bounds.hi : bounds.lo;
  const bool keepAtLeast = forMin;
  const std::int64_t b = positions.lo;
  const std::int64_t c = positions.hi;
  const bool special = c == kIntUndefined || c == kIntPlusInfinity || c == kIntMinusInfinity;
  const std::int64_t afterC = special ? c : c + 1;

  const std::int64_t first = b >= array.length() ? -1 : firstPosFrom(b, keep, keepAtLeast);
  const std::int64_t last = afterC >= 0 ? lastPosUpTo(keep, afterC, keepAtLeast) : -1;
  if (first < 0 || last < 0) return none;
  const std::int64_t afterLast = last + 1;  // last < n, no overflow
  const std::int64_t firstHit = firstPosFrom(first, hit, !keepAtLeast);
  const std::int64_t lastHit = lastPosUpTo(hit, afterLast, !keepAtLeast);
  if (firstHit < 0 || lastHit < 0) return none;
  return {toFloatInterval(Int64Interval{first, lastHit}), toFloatInterval(Int64Interval{firstHit + 1, afterLast})};
}

template <>
CompactArrayDataSet<std::int64_t>::Support CompactArrayDataSet<std::int64_t>::minSupport(Int64Interval positions, DoubleInterval bounds) const {
  return support(positions, bounds, true);
}

template <>
CompactArrayDataSet<std::int64_t>::Support CompactArrayDataSet<std::int64_t>::maxSupport(Int64Interval positions, DoubleInterval bounds) const {
  return support(positions, bounds, false);
}

template class CompactArrayDataSet<std::int64_t>;
template class CompactArrayDataSet<double>;

}  // namespace vorlan
