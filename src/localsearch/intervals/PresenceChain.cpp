/*
 * Edits a chain of interval decisions as a list of time windows that shift from one element to the
 * next. Insertion and removal carry windows along the chain and push them right where a delay
 * demands it; the merging insertion combines both after a bisection has found the position. Reads
 * are tentative, so a step sees the writes made before it. Callers pass the last present position,
 * which has to match the current prefix. The file also holds the uniform integer draw and the
 * picker that selects chains from two groups.
 */
#include "localsearch/intervals/PresenceChain.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"

namespace vorlan {

double uniformIntegerBetween(RandomGenerator& rng, double a, double b) {
  const std::int64_t lo = toInt64Saturated(a);
  const std::int64_t hi = toInt64Saturated(b);
  if (lo >= hi) return static_cast<double>(lo);
  // Unsigned: hi - lo + 1 overflows int64 as soon as the window is wider
  // than half the range, and wraps to 0 for the whole range.
  const std::uint64_t width = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  std::uint64_t offset = 0;
  if (width != 0 && width < (std::uint64_t{1} << 32)) {
    // Multiply and shift maps a 32-bit state onto the width without division. For a = 3 and b = 7
    // the width is 5, and state 2^31 gives offset 2, so the result is 5. A width below 2^32 keeps
    // the product within 64 bits.
    offset = (width * rng.next()) >> 32;
  } else {
    const std::uint64_t high = rng.next();
    const std::uint64_t state = (high << 32) | rng.next();
    // A width of 0 stands for 2^64 values, so the state already is the offset. Otherwise the
    // product of two 64-bit numbers needs the 128-bit type before its upper half is taken.
    offset = width == 0 ? state
                        : static_cast<std::uint64_t>((static_cast<unsigned __int128>(width) * state) >> 64);
  }
  // The addition is done unsigned, where wrapping is defined, and then converted back: lo = -5
  // with offset 3 gives -2.
  return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset));
}

namespace {

// [s, e] present is a window element `node` may take.
bool admits(const Dag& dag, NodeIndex node, double s, double e) {
  const IntervalDecisionBounds b = intervalDecisionBounds(dag.kernel(), node);
  return b.presenceMode != IntervalDecisionBounds::kAlwaysAbsent && b.windowWithin(s, e);
}

}  // namespace

bool PresenceChain::isConsistent(const Dag& dag) const {
  // Comparing i + 1 with size() avoids size() - 1, which would wrap on an empty chain.
  for (std::uint32_t i = 0; i + 1 < size(); ++i) {
    const NodeInterval& a = intervalValueOf(dag, intervals[i]);
    const NodeInterval& b = intervalValueOf(dag, intervals[i + 1]);
    // An absent right element puts no condition on the pair. Checking that a present one has a
    // present predecessor is enough, over all pairs, to make the presences a prefix.
    if (!b.tentativePresent()) continue;
    if (!a.tentativePresent()) return false;
    if (!(a.tentativeEnd() + delays[i] <= b.tentativeStart())) return false;
  }
  return true;
}

std::int32_t PresenceChain::lastPresent(const Dag& dag) const {
  if (intervals.empty() || !intervalValueOf(dag, intervals[0]).tentativePresent()) return -1;
  std::int32_t hi = static_cast<std::int32_t>(size()) - 1;
  if (intervalValueOf(dag, intervals[static_cast<std::uint32_t>(hi)]).tentativePresent()) return hi;
  std::int32_t lo = 0;
  // Element lo is present and element hi absent throughout. With 6 elements and 0 to 3 present,
  // the middles 2, 3 and 4 are tested and lo ends at 3.
  while (hi - lo > 1) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (intervalValueOf(dag, intervals[static_cast<std::uint32_t>(mid)]).tentativePresent()) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool PresenceChain::hasPresencePrefix(const Dag& dag, std::int32_t k) const {
  for (std::uint32_t i = 0; i < size(); ++i) {
    // Compared as signed 64-bit numbers, because k = -1 turned unsigned would count every element
    // as wanted.
    const bool wanted = static_cast<std::int64_t>(i) <= k;
    if (intervalValueOf(dag, intervals[i]).tentativePresent() != wanted) return false;
  }
  return true;
}

bool PresenceChain::place(Dag& dag, std::uint32_t i, double s, double e) const {
  if (!admits(dag, intervals[i], s, e)) return false;
  return dag.setIntervalValue(intervals[i], s, e, true);
}

bool PresenceChain::insertAt(Dag& dag, std::uint32_t pos, std::int32_t last, double s, double e) const {
  // With last = -1 the first absent position is 0, so inserting into an empty prefix needs no
  // special case.
  const auto end = static_cast<std::uint32_t>(last + 1);
  if (end >= size() || pos > end) return false;
  for (std::uint32_t j = pos; j <= end; ++j) {
    const NodeInterval& h = intervalValueOf(dag, intervals[j]);
    // The old window is saved before place overwrites it, since the next pass writes it one
    // position further on.
    const double oldStart = h.tentativeStart();
    const double oldEnd = h.tentativeEnd();
    double shift = 0;
    // The previous end is read after its own write, so a push ripples along. With [0, 3], [5, 8],
    // delays of 1 and [4, 6] inserted at position 1, element 1 takes [4, 6] and element 2 takes
    // [5, 8] pushed by 6 + 1 - 5 = 2, that is [7, 10].
    if (j > 0) shift = std::max(0.0, intervalValueOf(dag, intervals[j - 1]).tentativeEnd() + delays[j - 1] - s);
    if (!place(dag, j, s + shift, e + shift)) return false;
    s = oldStart;
    e = oldEnd;
  }
  return true;
}

bool PresenceChain::removeAt(Dag& dag, std::uint32_t pos, std::int32_t last) const {
  if (last < 0 || static_cast<std::uint32_t>(last) >= size() || pos > static_cast<std::uint32_t>(last)) return false;
  const auto lastPos = static_cast<std::uint32_t>(last);
  // Going upward matters: element j + 1 still holds its old window when it is copied down. When
  // pos equals last the loop does nothing and the element is just made absent.
  for (std::uint32_t j = pos; j < lastPos; ++j) {
    const NodeInterval& next = intervalValueOf(dag, intervals[j + 1]);
    const double s = next.tentativeStart();
    const double e = next.tentativeEnd();
    double shift = 0;
    if (j > 0) shift = std::max(0.0, intervalValueOf(dag, intervals[j - 1]).tentativeEnd() + delays[j - 1] - s);
    if (!place(dag, j, s + shift, e + shift)) return false;
  }
  return setAbsent(dag, lastPos);
}

bool PresenceChain::setAbsent(Dag& dag, std::uint32_t i) const {
  const NodeIndex node = intervals[i];
  if (intervalDecisionBounds(dag.kernel(), node).presenceMode == IntervalDecisionBounds::kAlwaysPresent) return false;
  const NodeInterval& h = intervalValueOf(dag, node);
  return dag.setIntervalValue(node, h.tentativeStart(), h.tentativeEnd(), false);
}

std::uint32_t PresenceChain::insertionIndex(const Dag& dag, std::int32_t last, double x) const {
  const auto startAt = [&](std::int32_t i) {
    return intervalValueOf(dag, intervals[static_cast<std::uint32_t>(i)]).tentativeStart();
  };
  if (last < 0 || x < startAt(0)) return 0;
  // The negated comparison sends x equal to the last start behind that window. Past this line last
  // is at least 1, which the bisection relies on.
  if (!(x < startAt(last))) return static_cast<std::uint32_t>(last + 1);
  // start(lo) < x <= start(hi) is kept, except that position 0 stays on the
  // low side even when its start equals x.
  std::int32_t lo = 0;
  std::int32_t hi = last;
  while (hi - lo > 1) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    // Equal starts move hi, so x lands before them. For starts 0, 4, 4, 9, x = 4 gives position 1
    // and x = 5 gives position 3.
    if (startAt(mid) >= x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return static_cast<std::uint32_t>(hi);
}

bool PresenceChain::insertMerged(Dag& dag, std::int32_t last, double s, double e) const {
  const auto startAt = [&](std::int32_t i) {
    return intervalValueOf(dag, intervals[static_cast<std::uint32_t>(i)]).tentativeStart();
  };
  const auto endAt = [&](std::int32_t i) {
    return intervalValueOf(dag, intervals[static_cast<std::uint32_t>(i)]).tentativeEnd();
  };
  auto lo = static_cast<std::int32_t>(insertionIndex(dag, last, s));
  if (last < 0) return insertAt(dag, 0, -1, s, e);
  std::int32_t c = lo;
  // The merged window is the union of the windows it joins: a window that
  // swallows the inserted one keeps its own end.
  while (c > 0 && s <= endAt(c - 1) + delays[static_cast<std::uint32_t>(c - 1)]) {
    s = std::min(s, startAt(c - 1));
    e = std::max(e, endAt(c - 1));
    --c;
  }
  // Positions c to m are the ones to merge; starting m at lo - 1 makes that range empty when
  // neither side joins.
  std::int32_t m = lo - 1;
  if (lo <= last) {
    m = lo;
    // Uses the end already widened by the left side, so a long window absorbed there can reach
    // further windows on the right.
    while (m <= last && e >= startAt(m) - delays[static_cast<std::uint32_t>(m)]) {
      e = std::max(e, endAt(m));
      ++m;
    }
    --m;
  }
  if (m >= c) {
    // Removes m - c + 1 windows at the same position c, as each removal shifts the following ones
    // down and shortens the prefix by one, hence last - j.
    for (std::int32_t j = 0; j <= m - c; ++j) {
      if (!removeAt(dag, static_cast<std::uint32_t>(c), last - j)) return false;
    }
    last = last + c - m - 1;
    // The removals changed the positions and s may have moved left, so the index is searched
    // again. Inserting [5, 10] into [0, 2], [4, 6], [10, 12] without delays removes two windows,
    // leaves last = 0 and inserts [4, 12] at position 1.
    lo = static_cast<std::int32_t>(insertionIndex(dag, last, s));
  }
  return insertAt(dag, static_cast<std::uint32_t>(lo), last, s, e);
}

std::uint32_t PresenceChainPicker::pickChain() {
  return rng_->below(static_cast<std::uint32_t>(variableLength_->size()));
}

std::uint32_t PresenceChainPicker::pickOtherChain(std::uint32_t a) {
  assert(variableLength_->size() >= 2 && a < variableLength_->size());
  // Draws from one value fewer and steps over a, which keeps the others equally likely without
  // redrawing. With 4 chains and a = 1, the draws 0, 1, 2 become 0, 2, 3.
  const std::uint32_t c = rng_->below(static_cast<std::uint32_t>(variableLength_->size() - 1));
  return c >= a ? c + 1 : c;
}

std::uint32_t PresenceChainPicker::pickChainOfFirstGroups() { return rng_->below(firstGroupsSize()); }

const PresenceChain& PresenceChainPicker::chainOfFirstGroups(std::uint32_t k) const {
  assert(k < firstGroupsSize());
  const auto nbVariable = static_cast<std::uint32_t>(variableLength_->size());
  // Indices run through the variable-length group first. With 3 chains there and 2 uniform ones, k
  // = 4 is uniform chain 1.
  return k < nbVariable ? (*variableLength_)[k] : (*uniformLength_)[k - nbVariable];
}

}  // namespace vorlan
