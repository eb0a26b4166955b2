/*
 * Answers, for a fixed list of integer intervals with inclusive ends, which covered value lies
 * nearest at or after, or at or before, a given one. The constructor derives from the input three
 * index orders, a disjointness flag and a merged copy, and leaves the stored intervals in input
 * order. Queries read an index order or the merged copy, depending on the number of intervals. The
 * fixed-length flag has to be set before prepare() runs, because the range tree is built there
 * only when that flag and disjointness both hold.
 */
#include "scheduling/constraints/SConstantIntervalSet.h"

#include <algorithm>
#include <numeric>

#include "scheduling/constraints/SConstants.h"

namespace vorlan {

// Ranges are keyed by first value and map to their inclusive last one. An inverted pair such as
// (1, -1) gives an empty tree, where both searches return their infinities.
RangeTree::RangeTree(std::int64_t lo, std::int64_t hi) {
  if (lo <= hi) ranges.emplace(lo, hi);
}

// Takes out the values strictly between the two bounds, which themselves stay. On [0, 20],
// remove(5, 9) drops 6 to 8 and leaves [0, 5] and [9, 20].
void RangeTree::remove(std::int64_t after, std::int64_t before) {
  if (before <= after || before - after < 2) return;
  const std::int64_t from = after + 1;
  const std::int64_t to = before - 1;
  // The first range that may meet [from, to]: the one starting at or
  // before from, else the first after it.
  auto it = ranges.upper_bound(from);
  if (it != ranges.begin()) --it;
  while (it != ranges.end() && it->first <= to) {
    const std::int64_t lo = it->first;
    const std::int64_t hi = it->second;
    // Stepping back may land on a range that ends before the gap; it stays whole.
    if (hi < from) {
      ++it;
      continue;
    }
    // The start is the map key, so a cut range is erased and its remainders inserted anew.
    // Insertion into a map leaves the iterator returned by erase valid.
    it = ranges.erase(it);
    if (lo < from) ranges.emplace(lo, from - 1);
    if (hi > to) {
      ranges.emplace(to + 1, hi);
      break;
    }
  }
}

// Ranges do not overlap, so only the last one starting at or before v can hold it.
bool RangeTree::contains(std::int64_t v) const noexcept {
  auto it = ranges.upper_bound(v);
  if (it == ranges.begin()) return false;
  --it;
  return v <= it->second;
}

std::int64_t RangeTree::nextAllowed(std::int64_t v) const noexcept {
  auto it = ranges.upper_bound(v);
  if (it != ranges.begin()) {
    auto prev = std::prev(it);
    if (v <= prev->second) return v;
  }
  // Here v lies in a gap or outside: with [0, 5] and [9, 20], 7 gives 9 and 21 gives kSPlusInf.
  return it == ranges.end() ? kSPlusInf : it->first;
}

std::int64_t RangeTree::previousAllowed(std::int64_t v) const noexcept {
  auto it = ranges.upper_bound(v);
  if (it == ranges.begin()) return kSMinusInf;
  --it;
  // Inside the range v is the smaller; past its end the end is, so 7 after [0, 5] gives 5.
  return std::min(v, it->second);
}

std::vector<SIntRange> RangeTree::toVector() const {
  std::vector<SIntRange> out;
  out.reserve(ranges.size());
  for (const auto& [lo, hi] : ranges) out.push_back({lo, hi});
  return out;
}

// ---------------------------------------------------------------------------

SConstantIntervalSet::SConstantIntervalSet(SModel& model,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& input)
    : SConstant(model), intervals(input) {
  const std::size_t m = intervals.size();
  const auto start = [this](std::uint32_t i) { return intervals[i].first; };
  const auto end = [this](std::uint32_t i) { return intervals[i].second; };
  const auto length = [this](std::uint32_t i) { const std::int64_t lo = intervals[i].first;
    return addInt64Saturated(intervals[i].second, lo == kSUndefined ? kSUndefined : -lo); };
  for (auto* order : {&byStart, &byEndDesc, &byLengthDesc}) {
    order->resize(m);
    std::iota(order->begin(), order->end(), 0U);
  }
  std::stable_sort(byStart.begin(), byStart.end(), [&](std::uint32_t a, std::uint32_t b) {
    return start(a) != start(b) ? start(a) < start(b) : end(a) < end(b);
  });
  std::stable_sort(byEndDesc.begin(), byEndDesc.end(), [&](std::uint32_t a, std::uint32_t b) {
    return end(a) != end(b) ? end(a) > end(b) : start(a) > start(b);
  });
  std::stable_sort(byLengthDesc.begin(), byLengthDesc.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::int64_t la = length(a);
    const std::int64_t lb = length(b);
    return la != lb ? la > lb : end(a) > end(b);
  });
  bool disjoint = true;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    // Intervals sharing just an endpoint, such as [0, 5] and [5, 9], still count as disjoint.
    if (end(byStart[k]) > start(byStart[k + 1])) disjoint = false;
  }
  if (disjoint) flags |= sintervalset::kDisjoint;
  // The merged copy: what the intervals cover, as disjoint sorted ranges.
  for (std::uint32_t i : byStart) {
    const std::int64_t lo = start(i);
    const std::int64_t hi = end(i);
    if (lo > hi) continue;
    if (!merged.empty() && lo <= merged.back().max) {
      // The maximum matters for nested intervals: [2, 4] after [0, 9] must not shorten the range
      // to 4.
      merged.back().max = std::max(merged.back().max, hi);
    } else {
      merged.push_back({lo, hi});
    }
  }
}

void SConstantIntervalSet::prepare() {
  using namespace sintervalset;
  if ((flags & kRestrictsFixedLength) != 0 && (flags & kDisjoint) != 0) {
    std::unique_ptr<RangeTree> tree;
    if (byStart.empty()) {
      tree = std::make_unique<RangeTree>(1, -1);
    } else {
      // Being disjoint, the last interval by start also has the greatest end, so these two bounds
      // span the whole set.
      tree = std::make_unique<RangeTree>(intervals[byStart.front()].first, intervals[byStart.back()].second);
      for (std::size_t k = 0; k + 1 < byStart.size(); ++k) {
        tree->remove(intervals[byStart[k]].second, intervals[byStart[k + 1]].first);
      }
    }
    allowedRanges = std::move(tree);
  }
  flags |= kPrepared;
}

std::string SConstantIntervalSet::print(bool verbose) const {
  std::string text = constantHead(*this, verbose);
  if (!verbose) return text;
  text += "constant_interval_set(";
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    if (k > 0) text += ", ";
    if (k == kConstantPrintItems) {
      text += "...";
      break;
    }
    // Before preparation the intervals print in input order, afterwards by start.
    const auto& [lo, hi] = intervals[isPrepared() ? byStart[k] : k];
    text += formatRange(lo, hi);
  }
  return text + ")";
}

std::int64_t SConstantIntervalSet::nextValue(std::int64_t a) const noexcept {
  // Both ways give the same answer; the scan is linear, the search logarithmic.
  return intervals.size() <= kScanLimit ? scanNextValue(a) : searchNextValue(a);
}

std::int64_t SConstantIntervalSet::previousValue(std::int64_t a) const noexcept {
  return intervals.size() <= kScanLimit ? scanPreviousValue(a) : searchPreviousValue(a);
}

std::int64_t SConstantIntervalSet::scanNextValue(std::int64_t a) const noexcept {
  // The interval of least start among those ending at or after a.
  for (std::uint32_t i : byStart) {
    const auto& [lo, hi] = intervals[i];
    // Inverted intervals cover nothing and are skipped, as they are in the merged copy.
    if (lo <= hi && hi >= a) return std::max(a, lo);
  }
  return kSPlusInf;
}

std::int64_t SConstantIntervalSet::scanPreviousValue(std::int64_t a) const noexcept {
  // The interval of greatest end among those starting at or before a.
  for (std::uint32_t i : byEndDesc) {
    const auto& [lo, hi] = intervals[i];
    if (lo <= hi && lo <= a) return std::min(a, hi);
  }
  return kSMinusInf;
}

std::int64_t SConstantIntervalSet::searchNextValue(std::int64_t a) const noexcept {
  // The first merged range ending at or after a.
  const auto it = std::lower_bound(merged.begin(), merged.end(), a,
                                   [](const SIntRange& r, std::int64_t v) { return r.max < v; });
  // Merged ranges ascend by end as well as by start, which the binary search relies on.
  return it == merged.end() ? kSPlusInf : std::max(a, it->min);
}

std::int64_t SConstantIntervalSet::searchPreviousValue(std::int64_t a) const noexcept {
  // The last merged range starting at or before a.
  const auto it = std::upper_bound(merged.begin(), merged.end(), a,
                                   [](std::int64_t v, const SIntRange& r) { return v < r.min; });
  return it == merged.begin() ? kSMinusInf : std::min(a, std::prev(it)->max);
}

}  // namespace vorlan
