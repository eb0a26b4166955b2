/*
 * Implements the no-overlap constraint over a set of intervals, plus a variant in which intervals
 * of one group may coincide as a batch. In lazy mode, restore resets the state and counts the
 * unfixed intervals, pull tightens an interval against what is committed, and push commits a fixed
 * one and counts down until checkAllFixed settles the order. The plain constraint can commit to a
 * map of free time ranges, but uses the list order instead when there are distances or a shared
 * order. The group variant tracks the last committed interval and one representative per group.
 * Outside lazy mode, restore rebuilds the active arrays.
 */
#include "scheduling/constraints/disjunctive/SDisjointCt.h"

#include <algorithm>
#include <cmath>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// --- free ranges -----------------------------------------------------------------

void SDisjointFreeRanges::reset() {
  free_.clear();
  // The map goes from the start of a free range to its end. Entries never overlap, and any two of
  // them have occupied time in between.
  free_.emplace(kLow, kHigh);
}

// Reserves the time from lo to hi, which has to lie within a single free range. On false the map
// is unchanged.
bool SDisjointFreeRanges::take(std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) {
    // An empty range or a point of zero length occupies no time.
    return true;
  }
  // upper_bound gives the first range starting after lo, so the one before it is the only range
  // that can contain lo. With ranges 0..10 and 20..30 and lo = 22, the step back lands on 20..30.
  auto it = free_.upper_bound(lo);
  if (it == free_.begin()) {
    return false;
  }
  --it;
  // Both ends are copied because erasing the entry invalidates the iterator. The entry has to go
  // first, as emplace would not replace the value of the existing key flo.
  const std::int64_t flo = it->first;
  const std::int64_t fhi = it->second;
  // This also catches a lo at or beyond the end of the range, since hi is greater than lo.
  if (hi > fhi) {
    return false;
  }
  // [lo, hi] with lo < hi occupies the time from lo up to hi: the free
  // parts that remain are [flo, lo] and [hi, fhi], which only touch it.
  free_.erase(it);
  // Taking 3..5 out of 0..10 leaves 0..3 and 5..10; a remainder of zero length is not stored.
  if (flo < lo) {
    free_.emplace(flo, lo);
  }
  if (hi < fhi) {
    free_.emplace(hi, fhi);
  }
  return true;
}

bool SDisjointFreeRanges::isFree(std::int64_t t) const {
  auto it = free_.upper_bound(t);
  if (it == free_.begin()) {
    return false;
  }
  --it;
  // The end of a range does not belong to it: with 0..5 free, 4 is free and 5 is not.
  return t < it->second;
}

// Finds the first place for an interval that starts no earlier than s, ends no earlier than e and
// lasts at least length. Returns that start and the end of the free range around it.
std::pair<std::int64_t, std::int64_t> SDisjointFreeRanges::earliestFit(std::int64_t s, std::int64_t e,
                                                                       std::int64_t length) const {
  auto it = free_.upper_bound(s);
  if (it != free_.begin()) {
    --it;
    // The range found may end before or at s, in which case the search begins with the next one.
    if (it->second <= s) ++it;
  }
  for (; it != free_.end(); ++it) {
    const std::int64_t start = std::max(it->first, s);
    // Example: free ranges 0..4 and 10..20 with s = 3, e = 5 and length 2. In the first range the
    // end would be 5, past 4; in the second it is 12, so the result is {10, 20}.
    const std::int64_t end = std::max(e, addInt64Saturated(start, std::max<std::int64_t>(length, 0)));
    if (end <= it->second) return {start, it->second};
  }
  // Without a fit, kHigh is returned as the start, and pull hands it to setStartMin like any other
  // bound.
  return {kHigh, kHigh};
}

// --- shared printing -------------------------------------------------------------

namespace sdisjointct_detail {

std::string printTail(const SDisjointBaseCt& ct) {
  // Closes the bracket that the callers' print opened. The list is printed only when it is not
  // owned by the constraint.
  std::string text = "]";
  if (ct.matrix != nullptr) {
    text += ", " + ct.matrix->print(false);
  }
  if (ct.intensity != nullptr) {
    text += ", " + ct.intensity->print(false);
  }
  if (ct.list != nullptr && !ct.ownsList) {
    text += ", " + ct.list->print(false);
  }
  text += ")";
  return text;
}

}  // namespace sdisjointct_detail

// --- SDisjointCt -------------------------------------------------------------------

SDisjointCt::SDisjointCt(SModel& owner, std::vector<SIntervalVar*> intervals, SConstantMatrix* matrix,
                         SConstantFunction* intensity, SListVar* list)
    : SDisjointBaseCt(owner, std::move(intervals), matrix, intensity, list) {
  fixedRanges.reset();
  std::int64_t smallest = INT64_MAX;
  // The member is named through this because the parameter of the same name has been moved from.
  for (SIntervalVar* interval : this->intervals) {
    if (!interval->isAbsent()) {
      smallest = std::min(smallest, interval->domain.lengthMin);
    }
  }
  // INT64_MAX means that no interval was left to look at. Minimum lengths 0 and 3 give false, 2
  // and 3 give true.
  fixedRanges.positiveLength = smallest != INT64_MAX && smallest != 0;
}

void SDisjointCt::finishConstruction() {
  SDisjointBaseCt::finishConstruction();
  // The free ranges know only occupied times, not which interval lies next to which, so they can
  // express neither distances nor an order shared with other users.
  if (matrix != nullptr || (list != nullptr && list->orderUserCount > 1)) {
    timelineMode = 0;
  }
}

void SDisjointCt::rebuild() {
  activeCount = 0;
  presentLengthSum = 0;
  rebuildActive();
}

void SDisjointCt::restore() {
  if (!model->isLazyMode()) {
    rebuild();
    return;
  }
  // Lazy mode: the list restores the ranked intervals itself; the timeline
  // is rebuilt from the fixed ones.
  fixedRanges.reset();
  activeCount = 0;
  for (SIntervalVar* interval : intervals) {
    if (interval->isAbsent()) {
      continue;
    }
    if (interval->isFixed() && timelineMode) {
      const SIntervalDomain& d = interval->domain;
      // Reversed bounds are turned into a call with hi <= lo, which take accepts without touching
      // the map.
      const bool fits = d.endMax < d.startMin ? fixedRanges.take(1, -1) : fixedRanges.take(d.startMin, d.endMax);
      if (!fits) {
        model->conflict = interval;
      }
    } else if (!interval->isFixed()) {
      // Counts the intervals that are still to be pushed, since push takes one off for each.
      ++activeCount;
    }
  }
  // With nothing left to fix, no push would ever reach zero, so the final check has to run from
  // here.
  if (activeCount == 0) {
    checkAllFixed();
  }
}

std::string SDisjointCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) {
    return text;
  }
  text += sObjectPrintPadding(*this) + "disjoint([";
  // Indices are printed when a matrix or an outside list is involved, as those address the
  // intervals by index.
  const bool withIndex = matrix != nullptr || (list != nullptr && !ownsList);
  bool first = true;
  for (std::uint32_t i = 0; i < size(); ++i) {
    if (intervals[i]->isAbsent()) {
      continue;
    }
    if (!first) {
      text += ", ";
    }
    first = false;
    text += intervals[i]->print(false);
    if (withIndex) {
      text += ":" + std::to_string(i);
    }
  }
  return text + sdisjointct_detail::printTail(*this);
}

void SDisjointCt::push(SIntervalVar* interval, std::uint32_t i) {
  if (!interval->isFixed()) {
    return;
  }
  // The timeline has no notion of absence, so the base version excludes the interval from the list
  // and does the countdown.
  if (!timelineMode || interval->isAbsent()) {
    SDisjointBaseCt::push(interval, i);
    return;
  }
  const SIntervalDomain& d = domainOf(i);
  const bool fits = d.endMax < d.startMin ? fixedRanges.take(d.startMin, d.startMin - 1)
                                          : fixedRanges.take(d.startMin, d.endMax);
  // take tests and reserves in one step, so a fitting interval blocks its time for each later push
  // and pull.
  if (!fits) {
    interval->fail();
    return;
  }
  if (activeCount > 0) {
    --activeCount;
  }
  if (activeCount == 0) {
    checkAllFixed();
  }
}

bool SDisjointCt::pull(SIntervalVar* interval, std::uint32_t i) {
  if (!timelineMode) return SDisjointBaseCt::pull(interval, i);
  if (interval->isFixed()) return false;
  const SIntervalDomain& d = interval->domain;
  const auto [start, end] = fixedRanges.earliestFit(d.startMin, d.endMin, d.lengthMin);
  bool changed = interval->setStartMin(start);
  // d refers to the live domain, so this sees the start just set. Only with the start fixed is the
  // interval tied to this free range and its end limited by it: started at 12 in 10..20, it must
  // end by 20. Before that, it could still move to a later range.
  if (model->conflict == nullptr && interval->isPresent() && d.startMin == d.startMax && d.endMin != d.endMax) {
    changed = interval->setEndMax(end) || changed;
  }
  return changed;
}

void SDisjointCt::wakePropagators() {
  // The propagators are only scheduled here, not run, so several changes in a row can be handled
  // by one later run.
  for (SPropagator* propagator : globalPropagators) {
    model->scheduleDelayed(propagator);
  }
}

// Registers the new propagator in globalPropagators as well, because wakePropagators reaches only
// those listed there.
SPropagator* SDisjointCt::addNFNLPropagator() {
  SPropagator* propagator = model->create<SDisjointNFNLPropagator>(intervals, this);
  globalPropagators.push_back(propagator);
  return propagator;
}

SPropagator* SDisjointCt::addEFPropagator() {
  SPropagator* propagator = model->create<SDisjointEFPropagator>(intervals, this);
  globalPropagators.push_back(propagator);
  return propagator;
}

std::int64_t SDisjointCt::propagatorCost(std::size_t n) noexcept {
  if (n <= 1) {
    return 0;
  }
  const double x = static_cast<double>(n);
  // The cost is n times the natural logarithm of n, rounded up: n = 10 gives 23.03 and thus 24.
  return static_cast<std::int64_t>(std::ceil(x * std::log(x)));
}

// Gives propagators to constraints as long as the budgets last, smallest first, so that many small
// ones are served before a large one uses up the rest. The two budgets are independent, and the
// caller sees what remains of them.
void SDisjointCt::setUpGlobalPropagators(std::vector<SDisjointCt*> constraints, std::int64_t& nfnlBudget,
                                         std::int64_t& efBudget, bool runNow) {
  std::stable_sort(constraints.begin(), constraints.end(),
                   [](const SDisjointCt* a, const SDisjointCt* b) { return a->size() < b->size(); });
  for (SDisjointCt* ct : constraints) {
    const std::int64_t cost = propagatorCost(ct->size());
    // The cost must be strictly below the budget. With a budget of 30 and two constraints of size
    // 10, the first leaves 30 - 24 = 6 and the second gets nothing.
    if (cost < nfnlBudget) {
      nfnlBudget -= cost;
      SPropagator* p = ct->addNFNLPropagator();
      if (runNow) {
        p->delayedPropagation();
      }
    }
    if (cost < efBudget) {
      efBudget -= cost;
      SPropagator* p = ct->addEFPropagator();
      if (runNow) {
        p->delayedPropagation();
      }
    }
  }
}

// --- SDisjointGroupCt ------------------------------------------------------------

SDisjointGroupCt::SDisjointGroupCt(SModel& owner, std::vector<SIntervalVar*> intervals,
                                   SConstantArray<long long>* groups, SConstantMatrix* matrix,
                                   SConstantFunction* intensity, SListVar* list)
    : SDisjointBaseCt(owner, std::move(intervals), matrix, intensity, list) {
  this->groups = groups;
  // Lengths cannot be added up here: two coinciding intervals of length 5 occupy 5 units of time,
  // not 10.
  energyEnabled = 0;
  std::size_t count = 1;
  if (groups != nullptr && groups->size() > 0) {
    // representatives is indexed by group value, so it needs the largest value plus one entries.
    // Without groups a single entry serves group 0.
    count = static_cast<std::size_t>(std::max<long long>(0, groups->valueRange().second)) + 1;
  }
  representatives.assign(count, nullptr);
}

long long SDisjointGroupCt::groupOf(std::uint32_t i) const {
  return groups == nullptr ? 0 : groups->at(static_cast<std::int32_t>(i));
}

void SDisjointGroupCt::restore() {
  if (!model->isLazyMode()) {
    activeCount = 0;
    rebuildActive();
    return;
  }
  lastFixed = kNone;
  // Marks that nothing is committed yet; pull recognises a real end by its being at least
  // INT64_MIN + 2.
  lastEnd = INT64_MIN + 1;
  activeCount = 0;
  std::fill(representatives.begin(), representatives.end(), nullptr);
  for (SIntervalVar* interval : intervals) {
    if (!interval->isAbsent() && !interval->isFixed()) {
      ++activeCount;
    }
  }
  if (activeCount == 0) {
    checkAllFixed();
  }
}

std::string SDisjointGroupCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) {
    return text;
  }
  text += sObjectPrintPadding(*this) + "disjoint_group([";
  bool first = true;
  for (std::uint32_t i = 0; i < size(); ++i) {
    if (intervals[i]->isAbsent()) {
      continue;
    }
    if (!first) {
      text += ", ";
    }
    first = false;
    text += intervals[i]->print(false) + ":" + std::to_string(i);
    if (groups != nullptr) {
      text += ":" + std::to_string(groupOf(i));
    }
  }
  return text + sdisjointct_detail::printTail(*this);
}

// Two intervals can form one batch only within the same group and while their domains still meet.
bool SDisjointGroupCt::mayBeIdentical(std::uint32_t a, std::uint32_t b) const {
  return groupOf(a) == groupOf(b) && !domainOf(a).isDisjoint(domainOf(b));
}

bool SDisjointGroupCt::mayPrecede(std::uint32_t a, std::uint32_t b) const {
  if (a == kNone) {
    return true;
  }
  return smax(b) >= after(emin(a), a, b, false) || mayBeIdentical(a, b);
}

// Applies what is known about a coming before b or coinciding with it. Three cases follow: only
// the order is possible, only coincidence is possible, or both are still open.
bool SDisjointGroupCt::orderOrIdentical(std::uint32_t a, std::uint32_t b, bool effective) {
  SIntervalVar* ia = intervals[a];
  SIntervalVar* ib = intervals[b];
  bool changed = false;
  if (!mayBeIdentical(a, b)) {
    changed |= ib->setStartMin(after(emin(a), a, b, effective));
    if (ib->isPresent()) {
      // The bounds of a are touched only when b is present, since an absent b puts no limit on a.
      changed |= ia->setEndMax(before(smax(b), a, b, effective));
    }
    return changed;
  }
  if (cannotBeOrdered(a, b, effective)) {
    // Neither order nor overlap is left, so both must coincide. The domain of b is copied after
    // its own restriction, which passes the intersection on to a.
    const SIntervalDomain da = domainOf(a);
    changed |= ib->restrictRanges(da);
    if (ib->isPresent()) {
      const SIntervalDomain db = domainOf(b);
      changed |= ia->restrictRanges(db);
    }
    return changed;
  }
  // Only what holds in both open cases may be used: with a starting from 4 and ending from 9, an
  // ordered b starts from 9 but a coinciding one from 4, so 4 is the bound.
  changed |= ib->setStartMin(smin(a));
  changed |= ib->setEndMin(emin(a));
  if (ib->isPresent()) {
    changed |= ia->setStartMax(smax(b));
    changed |= ia->setEndMax(emax(b));
  }
  return changed;
}

// Appends c to the head if no other active interval can come before it, and returns whether it
// did. Intervals bound to coincide with c are appended together with it.
bool SDisjointGroupCt::forcesNext(std::uint32_t c, bool identicalMode) {
  if (c == kNone) {
    return false;
  }
  std::vector<std::uint32_t> batch{c};
  for (std::uint32_t k = 0; k < activeCount; ++k) {
    const std::uint32_t d = byStartMin[k];
    if (d == c) {
      continue;
    }
    // byStartMin is ordered by startMin, so this interval and the ones after it all start later
    // than c can.
    if (startMax[c] < startMin[d]) {
      break;
    }
    const bool sameGroup = groupOf(c) == groupOf(d) && !domainOf(c).isDisjoint(domainOf(d));
    if (!sameGroup) {
      // Here d cannot finish in time to precede c and does not stand in its way. With zero
      // distances, that is the case for startMax[c] = 6 and endMin[d] = 8.
      if (startMax[c] < after(endMin[d], d, c, true)) {
        continue;
      }
      return false;
    }
    if (identicalMode && cannotBeOrdered(c, d, true) && intervals[d]->isPresent() && list->domain.isCandidate(d)) {
      batch.push_back(d);
      continue;
    }
    return false;
  }
  // Members of a batch coincide, so time gives them no order; sorting by index makes the result
  // independent of the scan order.
  std::sort(batch.begin(), batch.end());
  list->appendHeadSequence(batch);
  return true;
}

// The head neighbours of ranked element i (kNone where there is none).
std::pair<std::uint32_t, std::uint32_t> SDisjointGroupCt::headNeighbours(std::uint32_t i) const {
  const SListDomain& d = list->domain;
  const std::uint32_t p = d.position(i);
  const std::uint32_t q = p > 0 ? d.elementAt(p - 1) : kNone;
  const std::uint32_t s = p + 1 < d.headSize() ? d.elementAt(p + 1) : kNone;
  return {q, s};
}

void SDisjointGroupCt::push(SIntervalVar* interval, std::uint32_t i) {
  if (!interval->isFixed()) {
    return;
  }
  if (interval->isAbsent()) {
    list->exclude(i);
    return;
  }
  if (list->isRanked(i)) {
    const auto [q, s] = headNeighbours(i);
    if (q != kNone) {
      orderOrIdentical(q, i, false);
    }
    // The second call is skipped after a conflict, so the first failure stands.
    if (s != kNone && model->conflict == nullptr) {
      orderOrIdentical(i, s, false);
    }
    if (model->conflict != nullptr) {
      return;
    }
  }
  // Taken by reference, so that the assignment below fills the slot of the group.
  SIntervalVar*& r = representatives[static_cast<std::size_t>(groupOf(i))];
  // An interval that meets its group's representative joins that batch without the test against
  // lastEnd. After group 2 was fixed at 0..5, another of group 2 at 0..5 is accepted, while group
  // 3 at 3..8 fails because 3 < 5.
  if (r == nullptr || r->domain.isDisjoint(domainOf(i))) {
    if (smin(i) < lastEnd) {
      interval->fail();
      return;
    }
    lastEnd = emin(i);
    lastFixed = i;
    r = interval;
  }
  if (activeCount > 0) {
    --activeCount;
  }
  if (activeCount == 0) {
    checkAllFixed();
  }
}

bool SDisjointGroupCt::pull(SIntervalVar* interval, std::uint32_t i) {
  if (interval->isFixed()) {
    return false;
  }
  if (list->isRanked(i)) {
    const auto [q, s] = headNeighbours(i);
    bool changed = false;
    if (q != kNone) {
      changed = orderOrIdentical(q, i, false) || changed;
    }
    if (s != kNone) {
      changed = orderOrIdentical(i, s, false) || changed;
    }
    return changed;
  }
  SIntervalVar* r = representatives[static_cast<std::size_t>(groupOf(i))];
  if (r != nullptr && !r->domain.isDisjoint(domainOf(i))) {
    // The interval either joins the batch or runs later; in both cases it starts and ends no
    // earlier than the representative.
    bool changed = interval->setStartMin(r->domain.startMin);
    changed = interval->setEndMin(r->domain.endMin) || changed;
    return changed;
  }
  if (lastEnd >= INT64_MIN + 2 && lastFixed != kNone) {
    return interval->setStartMin(after(lastEnd, lastFixed, i, false));
  }
  return false;
}

bool SDisjointGroupCt::detectNext() {
  // With fewer than two active intervals there is nothing to compare, and a pending head change
  // has to be handled before the head is extended again.
  if (activeCount < 2 || model->conflict != nullptr || list->hasPendingHeadChange()) {
    return false;
  }
  // A batch gets an arbitrary inner order, which a second user of the order or a distance could
  // tell apart, so batches are formed only without them.
  const bool identicalMode = list->orderUserCount == 1 && useEffectiveMatrix == 0;
  // The first present candidate of the equal run at the front of an index
  // array ordered by key k.
  auto frontCandidate = [this](const std::vector<std::uint32_t>& byKey, const std::vector<std::int64_t>& key) {
    const std::int64_t front = key[byKey[0]];
    for (std::uint32_t k = 0; k < activeCount && key[byKey[k]] == front; ++k) {
      const std::uint32_t c = byKey[k];
      if (presence[c] == 1 && list->domain.isCandidate(c)) {
        return c;
      }
    }
    return kNone;
  };
  // Returns after the first success, so one call extends the head at most once.
  if (forcesNext(frontCandidate(byStartMax, startMax), identicalMode)) {
    return true;
  }
  return forcesNext(frontCandidate(byEndMin, endMin), identicalMode);
}

void SDisjointGroupCt::checkAllFixed() {
  const SListDomain& d = list->domain;
  const std::uint32_t headSize = d.headSize();
  for (std::uint32_t p = 0; p < headSize; ++p) {
    const std::uint32_t e = d.elementAt(p);
    const std::uint32_t q = p > 0 ? d.elementAt(p - 1) : kNone;
    if (intervals[e]->isAbsent() || !mayPrecede(q, e)) {
      intervals[e]->fail();
      return;
    }
  }
  if (list->isFixed()) {
    return;
  }
  // A violation between two intervals that may be one batch is not one.
  auto violates = [this](std::uint32_t q, std::uint32_t e) {
    // Without the last condition, two coinciding intervals of a group would be reported: at 0..5
    // each, the start 0 lies before the end 5.
    return q != kNone && smax(e) < after(emin(q), q, e, false) && !mayBeIdentical(q, e);
  };
  const std::uint32_t last = headSize > 0 ? d.elementAt(headSize - 1) : kNone;
  std::vector<std::uint32_t> gathered;
  for (std::uint32_t p = headSize; p < d.blocks.blockStart(SListDomain::kAbsent); ++p) {
    const std::uint32_t e = d.elementAt(p);
    if (intervals[e]->isAbsent()) {
      continue;
    }
    if (violates(last, e)) {
      intervals[e]->fail();
      return;
    }
    gathered.push_back(e);
  }
  // Coinciding intervals have equal keys and so end up next to each other, where the pairwise
  // check below can exempt them.
  std::stable_sort(gathered.begin(), gathered.end(), [this](std::uint32_t a, std::uint32_t b) {
    if (smin(a) != smin(b)) {
      return smin(a) < smin(b);
    }
    return emin(a) < emin(b);
  });
  std::uint32_t q = last;
  for (const std::uint32_t e : gathered) {
    if (violates(q, e)) {
      intervals[e]->fail();
      return;
    }
    q = e;
  }
  if (!gathered.empty()) {
    // Ranks the remaining intervals in one call, in the order just verified.
    list->appendHeadSequence(gathered);
  }
}

}  // namespace vorlan
