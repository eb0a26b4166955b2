// Element visitors of the two collection representations that aggregating
// nodes walk with an action of their own: the toggled set (a set
// decision's view) and the range. Each is written once and instantiated
// with the caller's per-element action, which receives every element as a
// double (integers mapped with int64ToDouble).
//
// Toggled set: the tentative members are the committed bits XOR the toggle
// bits. The visit calls the action for the kept committed members in
// increasing order, then for the added members in the order they were
// first toggled (the touched list); an element toggled in and out again
// is skipped. Each tentative member is visited exactly once.
//
// Range: nothing when absent; otherwise the integers from the start up to
// (excluded) the end, bounds truncated toward zero, in increasing order.
// A range with an undefined bound must be handled by the caller before the
// visit; a bound that is not a number (undefined or infinite) makes the
// visit visit nothing and answer false, so that the caller takes the value
// as undefined rather than loop without end.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"

namespace vorlan {

template <class F>
void forEachToggledSetMember(const SetDecisionFields& set, F&& f) {
  namespace d = collection_data_detail;
  d::forEachSetBit(*set.committed, set.toggle,
                   [&](std::uint64_t b) { f(int64ToDouble(static_cast<std::int64_t>(b))); });
  for (std::uint64_t t : *set.touched) {
    if (d::bitAt(*set.toggle, t) && !d::bitAt(*set.committed, t)) f(int64ToDouble(static_cast<std::int64_t>(t)));
  }
}

// The tentative range's bounds as integers; false for a bound that is not
// a number (undefined, or infinite).
inline bool rangeWalk(const RangeFields& range, std::int64_t& from, std::int64_t& to) noexcept {
  const double start = *range.tentativeStart;
  const double end = *range.tentativeEnd;
  if (!std::isfinite(start) || !std::isfinite(end)) return false;
  from = toInt64Saturated(start);
  to = toInt64Saturated(end);
  return true;
}

template <class F>
bool forEachRangeMember(const RangeFields& range, F&& f) {
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (!rangeWalk(range, from, to)) return false;
  if (!*range.tentativePresent) return true;
  for (std::int64_t e = from; e < to; ++e) f(int64ToDouble(e));
  return true;
}

// The sum instance: adds the elements of the range to `sum` in element
// order, four per pass then the rest; false (sum untouched) for a bound
// that is not a number.
inline bool addRangeMembers(const RangeFields& range, double& sum) noexcept {
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (!rangeWalk(range, from, to)) return false;
  if (!*range.tentativePresent) return true;
  std::int64_t e = from;
  // The distance in unsigned arithmetic: the bounds may lie 2^63 apart.
  for (; e < to && static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(e) > 3; e += 4) {
    sum = sum + int64ToDouble(e);
    sum = sum + int64ToDouble(e + 1);
    sum = sum + int64ToDouble(e + 2);
    sum = sum + int64ToDouble(e + 3);
  }
  for (; e < to; ++e) sum = sum + int64ToDouble(e);
  return true;
}

}  // namespace vorlan
