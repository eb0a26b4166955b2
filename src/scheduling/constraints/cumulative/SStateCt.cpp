/*
 * Keeps intervals apart when their states differ: one must end before the other starts, with a gap
 * from the optional matrix, counted in calendar work when a calendar is given. The constructor
 * pairs intervals with states, attach hooks the changes, and rebuild fills four key arrays and
 * their sorted orders, which must exist before anything is propagated. Presence, bounds and state
 * changes then reach propagateEntry, which picks partners by key window, narrows states through
 * visitable and writes bounds to both sides. The keys hold the bounds last propagated, so they
 * also tell how far a bound has moved. Undoing changes calls for a fresh rebuild, and in lazy mode
 * pull chooses a state and an earliest start.
 */
#include "scheduling/constraints/cumulative/SStateCt.h"

#include <algorithm>
#include <memory>
#include <string>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/cumulative/SSortedKeys.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace state_detail {

// t + d as an earliest time: an infinite lower operand keeps the sum at
// minus infinity, so the bound never excludes a feasible time.
inline std::int64_t after(std::int64_t t, std::int64_t d) noexcept {
  if (t <= kSMinusInf || d <= kSMinusInf) return kSMinusInf;
  return addInt64Saturated(t, d);
}

// t - d as a latest time, the mirror image.
inline std::int64_t before(std::int64_t t, std::int64_t d) noexcept {
  // A gap of minus infinity gives no limit at all, so the latest time stays at plus infinity. This
  // test also keeps the lowest value of d away from the negation below, where it would overflow.
  if (t >= kSPlusInf || d <= kSMinusInf) return kSPlusInf;
  // An infinite gap can never be fitted in, so no time before t is left.
  if (d >= kSPlusInf) return kSMinusInf;
  return addInt64Saturated(t, -d);
}

// The work of the calendar over [a, b), positions outside its domain
// counting nothing.
inline std::int64_t calendarWork(const SConstantFunction& f, std::int64_t a, std::int64_t b) noexcept {
  // Time is clipped to start at zero or at the first breakpoint, whichever is later, so a calendar
  // starting at 0 gives [-5, 10) the work of [0, 10).
  const std::int64_t first = std::max<std::int64_t>(0, f.breakpoints.front().first);
  const std::int64_t lo = std::max(a, first);
  const std::int64_t hi = std::min(b, f.horizon());
  if (hi <= lo) return 0;
  const std::int64_t w = f.integral(lo, hi);
  // An undefined integral counts as no work, which makes gaps longer rather than shorter.
  return w == kSUndefined ? 0 : w;
}

// Asks the logical network whether a being present forces b to be present, passing what is already
// decided along with the network nodes.
inline bool integerImplies(const SModel& m, const SIntegerVar& a, const SIntegerVar& b) {
  return m.logNet->presenceImplies(a.isPresent(), a.isAbsent(), a.logNetNode(), b.isPresent(), b.isAbsent(),
                                   b.logNetNode());
}

}  // namespace state_detail

// With a matrix, largestEntry_ starts at the top of the range and stays there unless the summaries
// below are built. The quick tests that add it then skip nothing on the strength of an unknown
// maximum. Without a matrix every gap is zero, so 0 is exact.
SStateCt::SStateCt(SModel& owner, const std::vector<SIntervalVar*>& intervals, const std::vector<SIntegerVar*>& states,
                   SConstantMatrix* matrixIn, SConstantFunction* calendarIn)
    : SConstraint(owner), matrix(matrixIn), calendar(calendarIn), largestEntry_(matrixIn == nullptr ? 0 : INT64_MAX) {
  // Work counted on a negative calendar would shrink as the gap grows.
  if (calendar != nullptr && calendar->minValue < 0) throw SError("A state calendar must not be negative.");
  // Pairing stops at the shorter list. A pair with an absent side is dropped for good, so an index
  // into entries need not match the input position.
  for (std::size_t i = 0; i < intervals.size() && i < states.size(); ++i) {
    if (intervals[i]->isAbsent() || states[i]->isAbsent()) continue;
    SIntegerVar* s = states[i];
    entries.push_back({intervals[i], s, dynamic_cast<SIntegerEnumVar*>(s)});
    // One optional or unfixed state is enough to clear the flag. While it holds, the getMin of a
    // state is its value, and no state needs a listener.
    if (!s->isPresent() || !s->isFixed()) allStatesFixed = false;
    if (entries.size() == 1) {
      stateLo = s->getMin();
      stateHi = s->getMax();
    } else {
      stateLo = std::min(stateLo, s->getMin());
      stateHi = std::max(stateHi, s->getMax());
    }
  }
  // The summaries take a full pass over the matrix, so they are limited to small ones. When they
  // stay empty, largestOut and largestIn answer plus infinity and the windows merely get wider.
  if (matrix != nullptr && matrix->size() <= kMaxSummarisedStates) {
    const std::int32_t n = matrix->size();
    rowMax_.assign(static_cast<std::size_t>(n), kSMinusInf);
    colMax_.assign(static_cast<std::size_t>(n), kSMinusInf);
    largestEntry_ = 0;
    for (std::int32_t a = 0; a < n; ++a) {
      for (std::int32_t b = 0; b < n; ++b) {
        // Equal states may overlap and need no transition, so the diagonal must not inflate the
        // maxima.
        if (a == b) continue;
        // Undefined entries count as plus infinity here, which keeps the maxima true upper bounds.
        // With 5 from state 0 to 1 and 7 from 1 to 0, rowMax_ is {5, 7}, colMax_ is {7, 5} and
        // largestEntry_ is 7.
        const std::int64_t v = entryAt(a, b, true);
        rowMax_[static_cast<std::size_t>(a)] = std::max(rowMax_[static_cast<std::size_t>(a)], v);
        colMax_[static_cast<std::size_t>(b)] = std::max(colMax_[static_cast<std::size_t>(b)], v);
        largestEntry_ = std::max(largestEntry_, v);
      }
    }
  }
}

std::string SStateCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this) + "state([";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ", ";
    text += entries[i].interval->print(false) + ":" + entries[i].state->print(false);
  }
  text += "]";
  if (matrix != nullptr) text += ", " + matrix->print(false);
  if (calendar != nullptr) text += ", " + calendar->print(false);
  return text + ")";
}

// Listens only to what can still change. Each listener carries the entry index e, so a handler
// knows at once which entry to propagate.
void SStateCt::attach() {
  SModel& m = *model;
  using V1 = SListenerV1<SStateCt, unsigned int>;
  using B1 = SListenerB1<SStateCt, unsigned int>;
  const auto count = static_cast<unsigned int>(entries.size());
  for (unsigned int e = 0; e < count; ++e) {
    SIntervalVar* a = entries[e].interval;
    if (!a->isPresenceFixed()) {
      a->addPresenceListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onIntervalPresence, "propagateItvPres", e)));
    }
    // The presence listener is added before this test because an optional interval with fixed
    // bounds can still become present or absent.
    if (a->isFixed()) continue;
    a->addBoundsListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onIntervalRange, "propagateItvRange", e)));
    a->addFixedListener(m.addListener(std::make_unique<V1>(this, &SStateCt::push, "push", e)));
    a->addLazyListener(m.addListener(std::make_unique<B1>(this, &SStateCt::pull, "pullItv", e)));
  }
  if (allStatesFixed) return;
  for (unsigned int e = 0; e < count; ++e) {
    SIntegerVar* s = entries[e].state;
    if (!s->isPresenceFixed()) {
      s->addPresenceListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onStatePresence, "propagateStatePres", e)));
    }
    if (s->isFixed()) continue;
    // An enumerated state reports any domain change, since losing a value in the middle can
    // separate two states without moving their bounds. A range state can only change at its ends.
    if (entries[e].enumState != nullptr) {
      entries[e].enumState->addDomainListener(
          m.addListener(std::make_unique<V1>(this, &SStateCt::onStateDomain, "propagateStateDomain", e)));
    } else {
      s->addBoundsListener(m.addListener(std::make_unique<V1>(this, &SStateCt::onStateDomain, "propagateStateRange", e)));
    }
    s->addFixedListener(m.addListener(std::make_unique<V1>(this, &SStateCt::push, "push", e)));
    s->addLazyListener(m.addListener(std::make_unique<B1>(this, &SStateCt::pull, "pullState", e)));
  }
}

// Reads every bound afresh from the domains. Entries with an absent side keep infinite keys and
// stay out of the orders, so the orders hold exactly activeCount_ indices.
void SStateCt::rebuild() {
  const std::size_t n = entries.size();
  startMin_.assign(n, kSMinusInf);
  startMax_.assign(n, kSPlusInf);
  endMin_.assign(n, kSMinusInf);
  endMax_.assign(n, kSPlusInf);
  active_.assign(n, 0);
  byStartMin_.clear();
  for (std::uint32_t e = 0; e < n; ++e) {
    if (status(e) == -1) continue;
    const SIntervalDomain& d = entries[e].interval->domain;
    startMin_[e] = d.startMin;
    startMax_[e] = d.startMax;
    endMin_[e] = d.endMin;
    endMax_[e] = d.endMax;
    active_[e] = 1;
    byStartMin_.push_back(e);
  }
  activeCount_ = static_cast<std::uint32_t>(byStartMin_.size());
  byStartMax_ = byStartMin_;
  byEndMin_ = byStartMin_;
  byEndMax_ = byStartMin_;
  // collectKeyWindow writes without a bound check. A window holds at most activeCount_ indices, so
  // n slots always suffice.
  scratch_.resize(n);
  // The orders are filled with ascending indices, so a stable sort leaves equal keys in index
  // order. That (key, index) order is what the binary searches in findSortedPosition rely on.
  const auto sortBy = [](std::vector<std::uint32_t>& order, const std::vector<std::int64_t>& keys) {
    std::stable_sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  };
  sortBy(byStartMin_, startMin_);
  sortBy(byStartMax_, startMax_);
  sortBy(byEndMin_, endMin_);
  sortBy(byEndMax_, endMax_);
}

// Works only while domains shrink: minima move up and maxima move down, and a change in the other
// direction is ignored by the move functions. Keys that did not change cost one comparison each.
void SStateCt::refreshKeys(std::uint32_t e) {
  const SIntervalDomain& d = entries[e].interval->domain;
  moveKeyUp(activeCount_, startMin_.data(), byStartMin_.data(), e, d.startMin);
  moveKeyUp(activeCount_, endMin_.data(), byEndMin_.data(), e, d.endMin);
  moveKeyDown(activeCount_, startMax_.data(), byStartMax_.data(), e, d.startMax);
  moveKeyDown(activeCount_, endMax_.data(), byEndMax_.data(), e, d.endMax);
}

// The active_ test makes a second call harmless, as when the interval and then its state become
// absent.
void SStateCt::deactivate(std::uint32_t e) {
  if (e >= active_.size() || active_[e] == 0) return;
  const auto drop = [this, e](std::vector<std::uint32_t>& order, std::vector<std::int64_t>& keys, std::int64_t inactive) {
    // The old key is needed to find the position, so it is overwritten only after the search.
    const std::uint32_t pos = findSortedPosition(activeCount_, keys.data(), order.data(), e, keys[e]);
    if (pos < activeCount_) order.erase(order.begin() + pos);
    keys[e] = inactive;
  };
  drop(byStartMin_, startMin_, kSMinusInf);
  drop(byStartMax_, startMax_, kSPlusInf);
  drop(byEndMin_, endMin_, kSMinusInf);
  drop(byEndMax_, endMax_, kSPlusInf);
  active_[e] = 0;
  // Lowered last because all four searches above need the old length of the orders.
  --activeCount_;
}

// Undone changes can widen bounds and bring entries back, which refreshKeys and deactivate cannot
// express, so the orders are built again.
void SStateCt::restore() { rebuild(); }

void SStateCt::initialPropagation() {
  rebuild();
  if (activeCount_ == 0) return;
  // These two extremes stand for all partners at once. If the smallest start max is 50 and the
  // largest end min is 20, an entry with end min 10, start max 60 and largest transitions of 5
  // reaches 15 and 55, so it is skipped.
  std::int64_t smallestStartMax = kSPlusInf;
  std::int64_t largestEndMin = kSMinusInf;
  for (std::uint32_t e = 0; e < entries.size(); ++e) {
    if (active_[e] == 0) continue;
    smallestStartMax = std::min(smallestStartMax, startMax_[e]);
    largestEndMin = std::max(largestEndMin, endMin_[e]);
  }
  for (std::uint32_t e = 0; e < entries.size(); ++e) {
    if (model->conflict != nullptr) return;
    if (active_[e] == 0 || entries[e].interval->isAbsent()) continue;
    const SIntervalDomain& d = entries[e].interval->domain;
    // An entry that can follow and precede every other one deduces nothing.
    if (smallestStartMax < reachOut(d.endMin, e) || reachIn(d.startMax, e) < largestEndMin) {
      // Infinite old bounds open both windows fully, as nothing has been propagated for this entry
      // yet.
      propagateEntry(e, kSPlusInf, kSMinusInf);
    }
  }
}

// Gives -1 when either side is absent, 1 when both are present and 0 while a presence is still
// open.
int SStateCt::status(std::uint32_t e) const {
  const Entry& x = entries[e];
  if (x.interval->isAbsent() || x.state->isAbsent()) return -1;
  return x.interval->isPresent() && x.state->isPresent() ? 1 : 0;
}

// Answers whether the two states can still be equal. An open presence counts as yes, so no
// separation is deduced from such a pair unless canShareState takes its fixed-state path.
bool SStateCt::Entry::mayShareState(const Entry& other) const {
  if (!interval->isPresent() || !other.interval->isPresent() || !state->isPresent() || !other.state->isPresent()) {
    return true;
  }
  const std::int64_t lo = std::max(state->getMin(), other.state->getMin());
  const std::int64_t hi = std::min(state->getMax(), other.state->getMax());
  if (hi < lo) return false;
  if (enumState != nullptr && other.enumState != nullptr) {
    const SEnumDomain& a = enumState->domain();
    const SEnumDomain& b = other.enumState->domain();
    for (std::int64_t v = a.nextValue(lo); v <= hi; v = a.nextValue(v + 1)) {
      if (b.contains(v)) return true;
    }
    return false;
  }
  // Mixed kinds share a state if the enumerated side has a value in the common bounds. For {1, 9}
  // against 3..7, lo is 3 and the next value is 9, beyond 7, so they share none.
  if (enumState != nullptr) return enumState->domain().nextValue(lo) <= hi;
  if (other.enumState != nullptr) return other.enumState->domain().nextValue(lo) <= hi;
  return true;
}

// Only two enumerated domains can be intersected value by value. Otherwise just the bounds are
// taken over, so {1, 5} narrows a range 0..9 to 1..5 and leaves 2..4 in it.
bool SStateCt::Entry::restrictStateTo(const Entry& other) const {
  if (enumState != nullptr && other.enumState != nullptr) return enumState->restrictValues(other.enumState->domain());
  return state->setRange(other.state->getMin(), other.state->getMax());
}

// Needs ascending, distinct values from the current domain. A range can lose values only at its
// ends: removing {3, 4, 6, 9} from 3..9 gives 5..8, and 6 stays because it lies inside.
bool SStateCt::Entry::removeValues(const std::vector<std::int64_t>& values) const {
  if (values.empty()) return false;
  if (enumState != nullptr) return enumState->removeValueList(values);
  std::int64_t lo = state->getMin();
  std::int64_t hi = state->getMax();
  for (std::int64_t v : values) {
    if (v <= lo) ++lo;
  }
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (*it >= hi) --hi;
  }
  return state->setRange(lo, hi);
}

// With all states fixed, comparing the values is enough even if an interval is still optional. The
// presence checks are then left to presenceBinds before a bound is written.
bool SStateCt::canShareState(std::uint32_t i, std::uint32_t j) const {
  if (allStatesFixed) return entries[i].state->getMin() == entries[j].state->getMin();
  return entries[i].mayShareState(entries[j]);
}

// Returns false when there are too many values to list, and out may then be partly filled. Values
// outside the matrix are left out silently, so callers that depend on them test the state's bounds
// themselves.
bool SStateCt::listValues(std::uint32_t e, std::vector<std::int64_t>& out) const {
  out.clear();
  const Entry& x = entries[e];
  const SIntegerVar* s = x.state;
  if (s->isAbsent()) return true;
  std::int64_t lo = s->getMin();
  std::int64_t hi = s->getMax();
  if (matrix != nullptr) {
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, matrix->size() - 1);
  }
  if (hi < lo) return true;
  if (x.enumState != nullptr) {
    const SEnumDomain& d = x.enumState->domain();
    for (std::int64_t v = d.nextValue(lo); v <= hi; v = d.nextValue(v + 1)) {
      if (out.size() >= kMaxListedValues) return false;
      out.push_back(v);
    }
    return true;
  }
  // hi - lo is one less than the number of values, so a range of exactly kMaxListedValues values
  // is still listed, matching the enumerated case.
  if (static_cast<std::uint64_t>(hi - lo) >= kMaxListedValues) return false;
  for (std::int64_t v = lo; v <= hi; ++v) out.push_back(v);
  return true;
}

// A state outside the matrix or an undefined entry takes the value that weakens the deduction:
// plus infinity for an upper bound, 0 for a lower one.
std::int64_t SStateCt::entryAt(std::int64_t from, std::int64_t to, bool forMax) const {
  if (matrix == nullptr) return 0;
  const std::int64_t n = matrix->size();
  if (from < 0 || from >= n || to < 0 || to >= n) return forMax ? kSPlusInf : 0;
  const std::int64_t v = matrix->at(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
  if (v == kSUndefined) return forMax ? kSPlusInf : 0;
  return v;
}

// A lower bound on the gap from x to y over all pairs of values still possible. For x in {0, 1}
// and y in {2}, with entries 4 and 9, it gives 4, while maxTransition gives 9. Both overwrite
// transitionA_ and transitionB_, so no list kept there survives a call.
std::int64_t SStateCt::minTransition(std::uint32_t x, std::uint32_t y) const {
  if (matrix == nullptr) return 0;
  if (allStatesFixed) return entryAt(entries[x].state->getMin(), entries[y].state->getMin(), false);
  std::vector<std::int64_t>& vx = transitionA_;
  std::vector<std::int64_t>& vy = transitionB_;
  const bool listedX = listValues(x, vx);
  const bool listedY = listValues(y, vy);
  const SIntegerVar* sx = entries[x].state;
  const SIntegerVar* sy = entries[y].state;
  // A value outside the matrix has no transition to rely on.
  const bool outside = sx->getMin() < 0 || sy->getMin() < 0 || sx->getMax() >= matrix->size() ||
                       sy->getMax() >= matrix->size();
  if (!listedX || !listedY || outside || vx.empty() || vy.empty()) {
    const SIntRange hull = matrix->valueHull;
    // The hull minimum is capped at 0 because a missing transition counts as 0. A hull of 3..12
    // gives 0, and one of -4..12 gives -4.
    return hull.empty() ? 0 : std::min<std::int64_t>(0, hull.min);
  }
  std::int64_t best = kSPlusInf;
  for (std::int64_t a : vx) {
    for (std::int64_t b : vy) {
      // Equal values need no gap and would only pull the bound down. If no other pair exists, best
      // stays infinite and 0 is returned.
      if (a == b) continue;
      best = std::min(best, entryAt(a, b, false));
    }
  }
  return best == kSPlusInf ? 0 : best;
}

// The counterpart for upper bounds: lists that are too long or empty give plus infinity, the
// answer from which cannotBeSequenced may skip nothing.
std::int64_t SStateCt::maxTransition(std::uint32_t x, std::uint32_t y) const {
  if (matrix == nullptr) return 0;
  if (allStatesFixed) return entryAt(entries[x].state->getMin(), entries[y].state->getMin(), true);
  std::vector<std::int64_t>& vx = transitionA_;
  std::vector<std::int64_t>& vy = transitionB_;
  if (!listValues(x, vx) || !listValues(y, vy)) return kSPlusInf;
  std::int64_t best = kSMinusInf;
  for (std::int64_t a : vx) {
    for (std::int64_t b : vy) best = std::max(best, entryAt(a, b, true));
  }
  return best == kSMinusInf ? kSPlusInf : best;
}

// Bounds the gap from x to any other state from the row maxima alone, without looking at a
// partner, so one window can serve them all. It reads the matrix size once states are open, so
// reachOut calls it only with a matrix.
std::int64_t SStateCt::largestOut(std::uint32_t x) const {
  const SIntegerVar* s = entries[x].state;
  const auto row = [this](std::int64_t v) {
    if (rowMax_.empty() || v < 0 || v >= static_cast<std::int64_t>(rowMax_.size())) return kSPlusInf;
    return rowMax_[static_cast<std::size_t>(v)];
  };
  if (allStatesFixed) return row(s->getMin());
  if (!listValues(x, transitionA_) || s->getMin() < 0 || s->getMax() >= matrix->size()) return kSPlusInf;
  std::int64_t best = 0;
  for (std::int64_t v : transitionA_) best = std::max(best, row(v));
  return best;
}

// The same bound for gaps into x, taken from the column maxima.
std::int64_t SStateCt::largestIn(std::uint32_t x) const {
  const SIntegerVar* s = entries[x].state;
  const auto column = [this](std::int64_t v) {
    if (colMax_.empty() || v < 0 || v >= static_cast<std::int64_t>(colMax_.size())) return kSPlusInf;
    return colMax_[static_cast<std::size_t>(v)];
  };
  if (allStatesFixed) return column(s->getMin());
  if (!listValues(x, transitionA_) || s->getMin() < 0 || s->getMax() >= matrix->size()) return kSPlusInf;
  std::int64_t best = 0;
  for (std::int64_t v : transitionA_) best = std::max(best, column(v));
  return best;
}

// From this time on, a partner can start after x ends at t, whatever state it takes. reachIn gives
// the matching latest end before t.
std::int64_t SStateCt::reachOut(std::int64_t t, std::uint32_t x) const {
  if (matrix == nullptr) return t;
  return after(t, largestOut(x));
}

std::int64_t SStateCt::reachIn(std::int64_t t, std::uint32_t x) const {
  if (matrix == nullptr) return t;
  return before(t, largestIn(x));
}

// With a calendar, the gap is an amount of work rather than a length. If work is 1 per step up to
// 10, none from 10 to 20 and 1 per step again, a gap of 5 from 8 counts 2 before the pause and 3
// after it, so the result is 23.
std::int64_t SStateCt::after(std::int64_t t, std::int64_t d) const noexcept {
  if (calendar == nullptr) return state_detail::after(t, d);
  if (d <= 0 || t <= kSMinusInf) return t;
  if (t >= kSPlusInf) return kSPlusInf;
  const SConstantFunction& f = *calendar;
  const std::int64_t horizon = f.horizon();
  // Too little work remains before the horizon, so nothing can follow.
  if (t >= horizon || state_detail::calendarWork(f, t, horizon) < d) return kSPlusInf;
  // The least end e in (t, horizon] with work(t, e) >= d.
  // Nothing accumulates before the calendar's first position.
  std::int64_t lo = std::max<std::int64_t>(t, std::max<std::int64_t>(0, f.breakpoints.front().first) - 1);
  // Throughout the search the work from t reaches d at hi but not at lo. Halving is valid because
  // a non-negative calendar never lets the work fall as the end moves right.
  std::int64_t hi = horizon;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (state_detail::calendarWork(f, t, mid) >= d) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// With the calendar of the example in the other direction, a gap of 5 before 22 takes 2 steps
// after the pause and 3 before it, so the latest time is 7.
std::int64_t SStateCt::before(std::int64_t t, std::int64_t d) const noexcept {
  if (calendar == nullptr) return state_detail::before(t, d);
  if (d <= 0 || t >= kSPlusInf) return t;
  if (t <= kSMinusInf) return kSMinusInf;
  const SConstantFunction& f = *calendar;
  const std::int64_t first = std::max<std::int64_t>(0, f.breakpoints.front().first);
  if (t <= first || state_detail::calendarWork(f, first, t) < d) return kSMinusInf;
  // The greatest start s in [first, t) with work(s, t) >= d.
  std::int64_t lo = first;
  // Nothing accumulates past the horizon, so a t far beyond it does not widen the search. The work
  // up to t reaches d at lo and falls short at hi.
  std::int64_t hi = std::min(t, f.horizon() + 1);
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (state_detail::calendarWork(f, mid, t) >= d) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Tells whether a bound of interval x may be written because of y. The presence of x must imply
// its own state and both sides of y, otherwise x could be present with no partner to respect.
bool SStateCt::presenceBinds(std::uint32_t x, std::uint32_t y) const {
  const Entry& ex = entries[x];
  const Entry& ey = entries[y];
  if (!SIntervalVar::presenceImplies(*ex.interval, *ex.state)) return false;
  const int sy = status(y);
  if (sy == 1) return true;
  if (sy == -1) return false;
  return SIntervalVar::presenceImplies(*ex.interval, *ey.interval) &&
         SIntervalVar::presenceImplies(*ex.interval, *ey.state);
}

// The same question for narrowing the state of x, so the implications start from that state's
// presence instead of the interval's.
bool SStateCt::presenceForces(std::uint32_t x, std::uint32_t y) const {
  const int sx = status(x);
  const int sy = status(y);
  if (sx == 1 && sy == 1) return true;
  if (sx == -1 || sy == -1) return false;
  const Entry& ex = entries[x];
  const Entry& ey = entries[y];
  return SIntervalVar::presenceImpliedBy(*ex.state, *ex.interval) &&
         SIntervalVar::presenceImpliedBy(*ex.state, *ey.interval) &&
         state_detail::integerImplies(*model, *ex.state, *ey.state);
}

// True when neither order seems to fit. With a matrix this uses the largest gaps and is only a
// gate: filterStates still has to test the actual value pairs.
bool SStateCt::cannotBeSequenced(std::uint32_t i, std::uint32_t j) const {
  const Entry& ei = entries[i];
  const Entry& ej = entries[j];
  if (ei.interval->isAbsent() || ej.interval->isAbsent() || ei.state->isAbsent() || ej.state->isAbsent()) return false;
  const SIntervalDomain& di = ei.interval->domain;
  const SIntervalDomain& dj = ej.interval->domain;
  // Already without a gap, each one must start before the other can end. For example, start max 10
  // against end min 12 one way and 9 against 15 the other.
  if (di.startMax < dj.endMin && dj.startMax < di.endMin) return true;
  if (matrix == nullptr) return false;
  // Two entries that fit in both orders even with the largest transition
  // of the matrix need no look at their values.
  if (di.startMax >= after(dj.endMin, largestEntry_) || dj.startMax >= after(di.endMin, largestEntry_)) return false;
  // Counts the largest gap the current values allow. With start max 20 for i, end min 14 for j and
  // a gap of up to 9, i might have to wait until 23, so this order is not certain to fit.
  return matrix != nullptr && di.startMax < after(dj.endMin, maxTransition(j, i)) &&
         dj.startMax < after(di.endMin, maxTransition(i, j));
}

// When i and j cannot be put in sequence they must overlap, which only equal states allow. Each
// side is narrowed only if its state's presence forces the whole pair, which c and e record for i
// and j.
void SStateCt::filterStates(std::uint32_t i, std::uint32_t j) {
  if (!cannotBeSequenced(i, j)) return;
  const bool c = presenceForces(i, j);
  const bool e = presenceForces(j, i);
  if (!c && !e) return;
  const Entry& ei = entries[i];
  const Entry& ej = entries[j];
  if (matrix == nullptr) {
    // The second call sees the state of i as already narrowed, so both sides end up within the
    // common values.
    if (c) ei.restrictStateTo(ej);
    if (e && model->conflict == nullptr) ej.restrictStateTo(ei);
    return;
  }
  // Both lists are taken before anything is removed, so the two sides are judged against the same
  // values. They live apart from the transition buffers, which the bound computations overwrite.
  if (!listValues(i, valuesA_) || !listValues(j, valuesB_)) return;
  const SIntervalDomain& di = ei.interval->domain;
  const SIntervalDomain& dj = ej.interval->domain;
  // Each side's values that keep no partner value: not shared with the
  // partner and separated from every partner value in both orders.
  const auto infeasible = [&](std::int64_t g, std::int64_t o) {
    return di.startMax < after(dj.endMin, entryAt(o, g, false)) &&
           dj.startMax < after(di.endMin, entryAt(g, o, false));
  };
  const auto holds = [](const Entry& x, std::int64_t v) {
    if (x.enumState != nullptr) return x.enumState->domain().contains(v);
    return v >= x.state->getMin() && v <= x.state->getMax();
  };
  std::vector<std::int64_t> removeI;
  std::vector<std::int64_t> removeJ;
  if (c) {
    for (std::int64_t g : valuesA_) {
      // A value the partner can also take is always kept, because the two may then overlap.
      if (holds(ej, g)) continue;
      if (std::all_of(valuesB_.begin(), valuesB_.end(), [&](std::int64_t o) { return infeasible(g, o); })) {
        removeI.push_back(g);
      }
    }
  }
  if (e) {
    for (std::int64_t o : valuesB_) {
      if (holds(ei, o)) continue;
      if (std::all_of(valuesA_.begin(), valuesA_.end(), [&](std::int64_t g) { return infeasible(g, o); })) {
        removeJ.push_back(o);
      }
    }
  }
  ei.removeValues(removeI);
  // The first removal can already end in a conflict, and then the partner is left alone.
  if (model->conflict == nullptr) ej.removeValues(removeJ);
}

// Tells whether i and j must be kept apart. States are filtered first because that can be what
// makes them differ. It also answers false on a conflict, so nothing is deduced from that pair.
bool SStateCt::visitable(std::uint32_t i, std::uint32_t j) {
  if (j == i || status(j) == -1) return false;
  if (!allStatesFixed) filterStates(i, j);
  if (model->conflict != nullptr) return false;
  return !canShareState(i, j);
}

namespace state_detail {

// The upper end of a window that stops one before t.
inline std::int64_t justBefore(std::int64_t t) noexcept { return t >= kSPlusInf ? kSPlusInf : t - 1; }

}  // namespace state_detail

// Restores the rules for i against its partners, one half per changed bound. The old values start
// each window where the last propagation left off, and infinite ones ask for a full pass.
void SStateCt::propagateEntry(std::uint32_t i, std::int64_t oldStartMax, std::int64_t oldEndMin) {
  if (status(i) == -1 || active_.size() != entries.size() || active_[i] == 0) return;
  // The windows search the stored keys, so those of i must match its domain first. The old bounds
  // arrive by value and survive this update.
  refreshKeys(i);
  SIntervalVar* a = entries[i].interval;
  const SIntervalDomain& di = a->domain;
  std::uint32_t count = 0;
  // A partner that fits before or after i even with the largest transition
  // is one whose states need no filtering.
  const auto separable = [this, &di](const SIntervalDomain& dj) {
    return di.startMax >= after(dj.endMin, largestEntry_) || dj.startMax >= after(di.endMin, largestEntry_);
  };
  if (oldEndMin != di.endMin) {
    // The end min grew: partners that can no longer follow i come before it,
    // and partners that cannot precede i are pushed past its new end.
    const std::int64_t from = oldEndMin;
    // From here on, a start max lets a partner follow i in any state. If the end min grew from 10
    // to 14 and the largest gap is 6, that time is 20 and the window is [10, 19].
    const std::int64_t to = state_detail::justBefore(reachOut(di.endMin, i));
    collectKeyWindow(activeCount_, startMax_.data(), byStartMax_.data(), from, to, scratch_.data(), count);
    std::int64_t newStartMin = di.startMin;
    for (std::uint32_t p = count; p-- > 0;) {
      const std::uint32_t j = scratch_[p];
      SIntervalVar* b = entries[j].interval;
      const SIntervalDomain& dj = b->domain;
      // Nothing to write even with the largest transition, and no state to
      // filter: no values to read.
      if ((dj.startMax >= after(di.endMin, largestEntry_) ||
           (dj.endMax <= before(di.startMax, largestEntry_) && after(dj.endMin, largestEntry_) <= newStartMin)) &&
          separable(dj)) {
        continue;
      }
      if (!visitable(i, j)) continue;
      const std::int64_t tij = minTransition(i, j);
      if (dj.startMax >= after(di.endMin, tij)) continue;  // j may follow i
      const std::int64_t tji = minTransition(j, i);
      // j must come first. With start max 30 for i and a gap of 4, j ends by 26, and if j ends no
      // earlier than 12, i starts no earlier than 16.
      const std::int64_t endLimit = before(di.startMax, tji);
      if (endLimit < dj.endMax && presenceBinds(j, i)) b->setEndMax(endLimit);
      // Writing to i needs the implication from i to j, the reverse of the test for j. The best
      // bound is gathered here and set once after the loop.
      if (presenceBinds(i, j)) newStartMin = std::max(newStartMin, after(dj.endMin, tji));
      if (model->conflict != nullptr) return;
    }
    if (newStartMin > di.startMin) {
      a->setStartMin(newStartMin);
      if (model->conflict != nullptr) return;
      // Keeps the stored key in step with the bound just written, so the order stays searchable.
      moveKeyUp(activeCount_, startMin_.data(), byStartMin_.data(), i, newStartMin);
    }
    // Now the start minima are searched over the same window. A partner at or beyond its upper end
    // already starts late enough for any gap.
    collectKeyWindow(activeCount_, startMin_.data(), byStartMin_.data(), from, to, scratch_.data(), count);
    for (std::uint32_t p = count; p-- > 0;) {
      const std::uint32_t j = scratch_[p];
      SIntervalVar* b = entries[j].interval;
      const SIntervalDomain& dj = b->domain;
      if ((dj.startMin >= after(di.endMin, largestEntry_) || di.startMax >= after(dj.endMin, largestEntry_)) &&
          separable(dj)) {
        continue;
      }
      if (!visitable(i, j)) continue;
      if (di.startMax >= after(dj.endMin, minTransition(j, i))) continue;  // j may precede i
      // j cannot come first, so it waits for the earliest end of i plus the gap: end min 14 and a
      // gap of 3 give 17.
      const std::int64_t startLimit = after(di.endMin, minTransition(i, j));
      if (dj.startMin < startLimit && presenceBinds(j, i)) b->setStartMin(startLimit);
      if (model->conflict != nullptr) return;
    }
  }
  // If i became absent during the first half, there is nothing left to deduce for it.
  if (status(i) == -1) return;
  if (oldStartMax != di.startMax) {
    // The start max shrank: partners that can no longer precede i come
    // after it, and partners i cannot precede end before its new start max.
    const std::int64_t r = reachIn(di.startMax, i);
    // An end min up to r lets a partner precede i in any state. If the start max fell from 40 to
    // 30 and the largest gap is 6, r is 24 and the window is [25, 40]. Infinity is kept as it is,
    // since adding one could overflow.
    const std::int64_t lo = r >= kSPlusInf ? kSPlusInf : r + 1;
    const std::int64_t to = oldStartMax;
    collectKeyWindow(activeCount_, endMin_.data(), byEndMin_.data(), lo, to, scratch_.data(), count);
    std::int64_t newEndMax = di.endMax;
    for (std::uint32_t p = count; p-- > 0;) {
      const std::uint32_t j = scratch_[p];
      SIntervalVar* b = entries[j].interval;
      const SIntervalDomain& dj = b->domain;
      if ((dj.endMin <= before(di.startMax, largestEntry_) ||
           (dj.startMin >= after(di.endMin, largestEntry_) && newEndMax <= before(dj.startMax, largestEntry_))) &&
          separable(dj)) {
        continue;
      }
      if (!visitable(i, j)) continue;
      const std::int64_t tji = minTransition(j, i);
      if (dj.endMin <= before(di.startMax, tji)) continue;  // j may precede i
      const std::int64_t tij = minTransition(i, j);
      // j cannot precede i, so it starts after i ends, and i in turn must end early enough for j.
      // With start max 50 for j and a gap of 5, i ends by 45.
      const std::int64_t startLimit = after(di.endMin, tij);
      if (dj.startMin < startLimit && presenceBinds(j, i)) b->setStartMin(startLimit);
      if (presenceBinds(i, j)) newEndMax = std::min(newEndMax, before(dj.startMax, tij));
      if (model->conflict != nullptr) return;
    }
    if (newEndMax < di.endMax) {
      a->setEndMax(newEndMax);
      if (model->conflict != nullptr) return;
      // Only this key changed through the write above, so one move restores the order of the end
      // maxima.
      moveKeyDown(activeCount_, endMax_.data(), byEndMax_.data(), i, newEndMax);
    }
    // The end maxima are searched over the same window. Below its lower end, a partner already
    // finishes early enough before i.
    collectKeyWindow(activeCount_, endMax_.data(), byEndMax_.data(), lo, to, scratch_.data(), count);
    for (std::uint32_t p = count; p-- > 0;) {
      const std::uint32_t j = scratch_[p];
      SIntervalVar* b = entries[j].interval;
      const SIntervalDomain& dj = b->domain;
      if ((dj.endMax <= before(di.startMax, largestEntry_) || before(dj.startMax, largestEntry_) >= di.endMin) &&
          separable(dj)) {
        continue;
      }
      if (!visitable(i, j)) continue;
      if (before(dj.startMax, minTransition(i, j)) >= di.endMin) continue;  // i may precede j
      // i cannot precede j, so j must finish before the latest start of i, less the gap.
      const std::int64_t endLimit = before(di.startMax, minTransition(j, i));
      if (endLimit < dj.endMax && presenceBinds(j, i)) b->setEndMax(endLimit);
      if (model->conflict != nullptr) return;
    }
  }
}

// A presence change moves no bound, so the stored keys cannot show what is new. Infinite old
// bounds make every partner be looked at again.
void SStateCt::onIntervalPresence(std::uint32_t e) {
  if (entries[e].interval->isAbsent()) {
    deactivate(e);
    return;
  }
  propagateEntry(e, kSPlusInf, kSMinusInf);
}

void SStateCt::onIntervalRange(std::uint32_t e) {
  // Before the first rebuild the arrays are empty, so the size test also guards the key reads
  // below.
  if (e >= active_.size() || active_[e] == 0) return;
  // The stored keys still hold the bounds from the last propagation, which makes them the old
  // values here. propagateEntry refreshes them only after receiving copies.
  propagateEntry(e, startMax_[e], endMin_[e]);
}

void SStateCt::onStatePresence(std::uint32_t e) {
  if (entries[e].state->isAbsent()) {
    deactivate(e);
    return;
  }
  if (!entries[e].interval->isAbsent()) propagateEntry(e, kSPlusInf, kSMinusInf);
}

// A new state domain can change both the gaps and which partners may overlap, so the pass covers
// the full windows although no bound moved.
void SStateCt::onStateDomain(std::uint32_t e) {
  if (entries[e].interval->isAbsent() || entries[e].state->isAbsent()) return;
  propagateEntry(e, kSPlusInf, kSMinusInf);
}

void SStateCt::push(std::uint32_t e) {
  // Outside lazy mode the bounds and domain reactions see every change.
  if (model->isLazyMode()) propagateEntry(e, kSPlusInf, kSMinusInf);
}

// Picks the value of e that allows the earliest start after the decided entries, then narrows both
// the interval and the state. With entries ending at 10 in state 0 and at 14 in state 1, and gaps
// of 3 from 0 to 1 and 5 from 1 to 0, state 0 starts at 19 and state 1 at 13, so state 1 is
// chosen.
bool SStateCt::pull(std::uint32_t e) {
  const Entry& x = entries[e];
  if (status(e) == -1 || x.interval->isFixed()) return false;
  std::vector<std::int64_t> candidates;
  if (!listValues(e, candidates) || candidates.empty()) return false;
  std::int64_t bestValue = candidates.front();
  std::int64_t bestStart = kSPlusInf;
  for (std::int64_t c : candidates) {
    std::int64_t start = kSMinusInf;
    for (std::uint32_t j = 0; j < entries.size(); ++j) {
      if (j == e) continue;
      const Entry& y = entries[j];
      // Only entries with a present, fixed interval and state count, because others have no
      // definite end or value to wait for.
      if (!y.interval->isPresent() || !y.interval->isFixed() || !y.state->isPresent() || !y.state->isFixed()) continue;
      const std::int64_t u = y.state->getMin();
      // An entry in the same state may overlap e, so it does not delay it.
      if (u == c) continue;
      start = std::max(start, after(y.interval->domain.endMax, entryAt(u, c, false)));
    }
    // The strict comparison keeps the smaller value on a tie, as candidates are in ascending
    // order.
    if (start < bestStart) {
      bestStart = start;
      bestValue = c;
    }
  }
  const bool moved = x.interval->setStartMin(bestStart);
  // Both setters run before the results are combined, so a moved start cannot keep the state from
  // being fixed.
  const bool fixed = x.state->setRange(bestValue, bestValue);
  return moved || fixed;
}

}  // namespace vorlan
