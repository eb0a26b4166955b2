/*
 * Narrows the bounds of an optional variable to what a constant set of segments still allows, and
 * makes the variable absent when no segment can hold it. For both constraints, attach hooks
 * listeners on the variable and initialPropagation resets the cursors and sweeps both sides once.
 * Afterwards propagateRange sweeps again just the sides whose bounds moved, while pull serves the
 * lazy listeners. In the interval constraint both side sweeps end in propagateLength, which reads
 * the start and end cursors they leave behind, so a side's cursor has to be stored before the
 * length is computed.
 */
#include "scheduling/constraints/intervals/SWithinCts.h"

#include <memory>
#include <string>

#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace within_detail {

// hi - lo in the value space; an undefined difference (the same infinity on
// both sides) counts as unbounded, so that no placement is excluded by it.
inline std::int64_t span(std::int64_t hi, std::int64_t lo) noexcept {
  const std::int64_t d = subIntValues(hi, lo);
  return d == kSUndefined ? kSPlusInf : d;
}

inline std::int64_t segmentLo(const SConstantIntervalSet& set, std::uint32_t k) noexcept { return set.intervals[k].first; }
inline std::int64_t segmentHi(const SConstantIntervalSet& set, std::uint32_t k) noexcept {
  return set.intervals[k].second;
}
// A segment with equal ends, such as [5, 5], is not empty: it holds one value and has length 0.
inline bool segmentEmpty(const SConstantIntervalSet& set, std::uint32_t k) noexcept {
  return segmentHi(set, k) < segmentLo(set, k);
}
// The length of a non-empty segment; negative for an empty one.
inline std::int64_t segmentLength(const SConstantIntervalSet& set, std::uint32_t k) noexcept {
  // With -1 here, a single comparison against a length minimum of zero or more rejects empty
  // segments together with those that are too short.
  if (segmentEmpty(set, k)) return -1;
  return span(segmentHi(set, k), segmentLo(set, k));
}

inline std::string withinText(const SConstraint& ct, const SObject& variable, const SObject& set, bool verbose) {
  std::string text = "c" + std::to_string(ct.id);
  if (!verbose) return text;
  return text + sObjectPrintPadding(ct) + "within(" + variable.print(false) + ", " + set.print(false) + ")";
}

}  // namespace within_detail

// --- integer within ---------------------------------------------------------------

SIntegerWithinCt::SIntegerWithinCt(SModel& owner, SIntegerVar* variableIn, SConstantIntervalSet* setIn)
    : SConstraint(owner), variable(variableIn), set(setIn) {}

void SIntegerWithinCt::save() {
  // There is one saved slot per cursor, so a second save overwrites the first.
  savedMinCursor = minCursor;
  savedMaxCursor = maxCursor;
}

void SIntegerWithinCt::restore() {
  minCursor = savedMinCursor;
  maxCursor = savedMaxCursor;
}

std::string SIntegerWithinCt::print(bool verbose) const {
  return within_detail::withinText(*this, *variable, *set, verbose);
}

void SIntegerWithinCt::attach() {
  // A variable that is already fixed gets no listener, so its value is tested against the set by
  // initialPropagation and not by later notifications.
  if (variable->isFixed()) return;
  SModel& m = *model;
  SListener* range = m.addListener(
      std::make_unique<SListenerV0<SIntegerWithinCt>>(this, &SIntegerWithinCt::propagateRange, "propagateRange"));
  variable->addBoundsListener(range);
  SListener* lazy = m.addListener(std::make_unique<SListenerB0<SIntegerWithinCt>>(this, &SIntegerWithinCt::pull, "pull"));
  variable->addLazyListener(lazy);
  // The lazy listener is shared with the fixed list, so fixing the variable also runs pull, which
  // looks values up in the set and leaves the cursors alone.
  variable->addFixedListener(lazy);
}

void SIntegerWithinCt::initialPropagation() {
  minCursor = 0;
  maxCursor = 0;
  propagateMin();
  propagateMax();
}

// With segments [0, 3], [5, 8] and [10, 12] and a minimum of 4, [0, 3] is passed over because it
// ends before 4, and [5, 8] raises the minimum to 5. A minimum of 6 also stops at [5, 8], whose lo
// asks for nothing tighter.
bool SIntegerWithinCt::propagateMin() {
  namespace d = within_detail;
  if (variable->isAbsent()) return false;
  const std::int64_t lo = variable->getMin();
  const std::uint32_t count = static_cast<std::uint32_t>(set->byStart.size());
  for (std::uint32_t p = minCursor; p < count; ++p) {
    const std::uint32_t k = set->byStart[p];
    if (d::segmentEmpty(*set, k) || d::segmentHi(*set, k) < lo) continue;
    // Stored before setMin, so that any propagation started by that call resumes from this
    // segment.
    minCursor = p;
    return variable->setMin(d::segmentLo(*set, k));
  }
  // Parking the cursor past the end makes a later call go straight to setAbsent until restore or
  // initialPropagation moves it back.
  minCursor = count;
  return variable->setAbsent();
}

// With the segments [0, 3], [5, 8] and [10, 12] and a maximum of 9, [10, 12] is passed over
// because it starts after 9, and [5, 8] lowers the maximum to 8.
bool SIntegerWithinCt::propagateMax() {
  namespace d = within_detail;
  if (variable->isAbsent()) return false;
  const std::int64_t hi = variable->getMax();
  const std::uint32_t count = static_cast<std::uint32_t>(set->byEndDesc.size());
  for (std::uint32_t p = maxCursor; p < count; ++p) {
    const std::uint32_t k = set->byEndDesc[p];
    if (d::segmentEmpty(*set, k) || d::segmentLo(*set, k) > hi) continue;
    maxCursor = p;
    return variable->setMax(d::segmentHi(*set, k));
  }
  maxCursor = count;
  return variable->setAbsent();
}

void SIntegerWithinCt::propagateRange() {
  if (variable->isAbsent()) return;
  if (variable->getMin() > variable->getLastMin()) propagateMin();
  if (variable->getMax() < variable->getLastMax()) propagateMax();
}

bool SIntegerWithinCt::pull() {
  if (variable->isAbsent()) return false;
  // Both results are computed before they are combined; joining the calls with || directly would
  // skip the maximum whenever the minimum moved.
  const bool lower = variable->setMin(set->nextValue(variable->getMin()));
  const bool upper = variable->setMax(set->previousValue(variable->getMax()));
  return lower || upper;
}

// --- interval within ------------------------------------------------------------

SIntervalWithinCt::SIntervalWithinCt(SModel& owner, SIntervalVar* intervalIn, SConstantIntervalSet* setIn)
    : SConstraint(owner), interval(intervalIn), set(setIn) {}

void SIntervalWithinCt::save() {
  savedStartCursor = startCursor;
  savedEndCursor = endCursor;
  savedLengthCursor = lengthCursor;
}

void SIntervalWithinCt::restore() {
  startCursor = savedStartCursor;
  endCursor = savedEndCursor;
  lengthCursor = savedLengthCursor;
}

std::string SIntervalWithinCt::print(bool verbose) const {
  return within_detail::withinText(*this, *interval, *set, verbose);
}

void SIntervalWithinCt::attach() {
  if (interval->isFixed()) return;
  SModel& m = *model;
  SListener* range = m.addListener(
      std::make_unique<SListenerV0<SIntervalWithinCt>>(this, &SIntervalWithinCt::propagateRange, "propagateRange"));
  interval->addBoundsListener(range);
  SListener* lazy =
      m.addListener(std::make_unique<SListenerB0<SIntervalWithinCt>>(this, &SIntervalWithinCt::pull, "pull"));
  interval->addLazyListener(lazy);
  // Fixing needs its own listener here, because pull returns at once on a fixed interval and would
  // leave the final position untested.
  SListener* fixed =
      m.addListener(std::make_unique<SListenerV0<SIntervalWithinCt>>(this, &SIntervalWithinCt::push, "push"));
  interval->addFixedListener(fixed);
}

void SIntervalWithinCt::initialPropagation() {
  startCursor = 0;
  endCursor = 0;
  lengthCursor = 0;
  propagateStart();
  propagateEnd();
}

// With segments [0, 4] and [6, 20], a length minimum of 5 and an end minimum of 5, [0, 4] is too
// short at length 4, so the start minimum becomes 6.
bool SIntervalWithinCt::propagateStart() {
  namespace d = within_detail;
  if (interval->isAbsent()) return false;
  const SIntervalDomain& dom = interval->domain;
  const std::int64_t lengthMin = dom.lengthMin;
  const std::int64_t endMin = dom.endMin;
  const std::uint32_t count = static_cast<std::uint32_t>(set->byStart.size());
  for (std::uint32_t p = startCursor; p < count; ++p) {
    const std::uint32_t k = set->byStart[p];
    if (d::segmentLength(*set, k) < lengthMin || d::segmentHi(*set, k) < endMin) continue;
    startCursor = p;
    const bool moved = interval->setStartMin(d::segmentLo(*set, k));
    // propagateLength stands first so that it runs even when the start moved; it then sees the new
    // start minimum through the shared domain.
    return propagateLength() || moved;
  }
  startCursor = count;
  return interval->setAbsent();
}

// With a length minimum of 5, a start maximum of 7 and segments [9, 30] and [6, 20], [9, 30]
// starts too late, so the end maximum becomes 20.
bool SIntervalWithinCt::propagateEnd() {
  namespace d = within_detail;
  if (interval->isAbsent()) return false;
  const SIntervalDomain& dom = interval->domain;
  const std::int64_t lengthMin = dom.lengthMin;
  const std::int64_t startMax = dom.startMax;
  const std::uint32_t count = static_cast<std::uint32_t>(set->byEndDesc.size());
  for (std::uint32_t p = endCursor; p < count; ++p) {
    const std::uint32_t k = set->byEndDesc[p];
    if (d::segmentLength(*set, k) < lengthMin || d::segmentLo(*set, k) > startMax) continue;
    endCursor = p;
    const bool moved = interval->setEndMax(d::segmentHi(*set, k));
    return propagateLength() || moved;
  }
  endCursor = count;
  return interval->setAbsent();
}

// Takes the largest of three candidates: the longest segment wholly inside the window, and the
// parts left of segments crossing its start or its end. For the window [3, 22] and segments [0,
// 8], [10, 14] and [20, 30] these are 4, 8 - 3 = 5 and 22 - 20 = 2, so the length maximum becomes
// 5.
bool SIntervalWithinCt::propagateLength() {
  namespace d = within_detail;
  const SIntervalDomain& dom = interval->domain;
  // An optional interval of fixed length still goes through, since its presence remains open.
  if (interval->isAbsent() || (interval->isPresent() && interval->isLengthFixed())) return false;
  const std::int64_t wLo = dom.startMin;
  const std::int64_t wHi = dom.endMax;
  const bool windowEmpty = wHi < wLo;
  std::int64_t best = 0;
  if (lengthCursor != kExhausted) {
    const std::uint32_t count = static_cast<std::uint32_t>(set->byLengthDesc.size());
    std::uint32_t p = lengthCursor;
    for (; p < count; ++p) {
      const std::uint32_t k = set->byLengthDesc[p];
      // Stopping here relies on byLengthDesc placing the empty segments after all the others.
      if (d::segmentEmpty(*set, k)) break;
      if (!windowEmpty && d::segmentLo(*set, k) >= wLo && d::segmentHi(*set, k) <= wHi) break;
    }
    if (p < count) {
      // The window only shrinks during a descent, so the segments passed over cannot come back
      // inside it.
      lengthCursor = p;
      best = d::segmentLength(*set, set->byLengthDesc[p]);
      // The loops below can only raise best, so once it reaches the current length maximum there
      // is nothing to cut.
      if (best >= dom.lengthMax) return false;
    } else {
      // Later calls skip the search for an inner segment and rely on the crossing segments alone.
      lengthCursor = kExhausted;
    }
  }
  // Segments reaching out of the window on either side hold what lies
  // inside it.
  const std::uint32_t starts = static_cast<std::uint32_t>(set->byStart.size());
  // Segments before startCursor are too short or end too early to hold the interval, so they need
  // not count for its length either.
  for (std::uint32_t p = startCursor; p < starts; ++p) {
    const std::uint32_t k = set->byStart[p];
    if (d::segmentLo(*set, k) >= wLo) break;
    if (d::segmentEmpty(*set, k)) continue;
    const std::int64_t inside = d::span(d::segmentHi(*set, k), wLo);
    // A segment that ends before the window gives a negative length and is ignored.
    if (inside > best) best = inside;
  }
  const std::uint32_t ends = static_cast<std::uint32_t>(set->byEndDesc.size());
  for (std::uint32_t p = endCursor; p < ends; ++p) {
    const std::uint32_t k = set->byEndDesc[p];
    if (d::segmentHi(*set, k) <= wHi) break;
    if (d::segmentEmpty(*set, k)) continue;
    const std::int64_t inside = d::span(wHi, d::segmentLo(*set, k));
    if (inside > best) best = inside;
  }
  return interval->setLengthMax(best);
}

void SIntervalWithinCt::propagateRange() {
  if (interval->isAbsent()) return;
  const SIntervalDomain& now = interval->domain;
  const SIntervalDomain& last = interval->lastDomain;
  // The start minimum does not choose the segment in propagateStart, but it is the left edge of
  // the window in propagateLength, so a move of it has to trigger the call too.
  if (now.lengthMin > last.lengthMin || now.startMin > last.startMin || now.endMin > last.endMin) propagateStart();
  // now refers to the live domain, so this test also sees bounds changed by the propagateStart
  // call above.
  if (now.lengthMin > last.lengthMin || now.endMax < last.endMax || now.startMax < last.startMax) propagateEnd();
}

bool SIntervalWithinCt::pull() {
  if (interval->isFixed()) return false;
  const bool start = propagateStart();
  const bool end = propagateEnd();
  return start || end;
}

// Runs on a fixed interval as well, where it makes the final test: if no segment holds the
// position, the sweeps end in setAbsent.
void SIntervalWithinCt::push() {
  if (interval->isAbsent()) return;
  propagateStart();
  propagateEnd();
}

}  // namespace vorlan
