// The disjunctive constraint base: construction, transition arithmetic,
// the active set and its sorted index arrays, listener attachment and the
// closing hooks. The rules are in SDisjointRules.cpp.
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// Saturating sum in the engine's value space: an infinite operand keeps
// its infinity (the first one wins), a finite overflow clamps.
static std::int64_t sDisjAdd(std::int64_t a, std::int64_t b) noexcept {
  // The first operand is tested before the second, so it decides alone when both are infinite:
  // kSPlusInf plus kSMinusInf gives kSPlusInf, and swapping the operands gives kSMinusInf. The sum
  // is therefore not symmetric in that one case.
  if (a >= kSPlusInf || a <= kSMinusInf) return a <= kSMinusInf ? kSMinusInf : kSPlusInf;
  if (b >= kSPlusInf) return kSPlusInf;
  if (b <= kSMinusInf) return kSMinusInf;
  std::int64_t r = 0;
  // A signed sum overflows only when both operands have the same sign, so the sign of b alone
  // tells which infinity to clamp to. The two tests after it catch sums that fit in 64 bits but
  // reach the engine's infinities.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kSPlusInf : kSMinusInf;
  if (r >= kSPlusInf) return kSPlusInf;
  if (r <= kSMinusInf) return kSMinusInf;
  return r;
}

// Swaps the infinities before negating. Past the two tests a is strictly above kSMinusInf, so it
// cannot be INT64_MIN and -a cannot overflow.
static std::int64_t sDisjNeg(std::int64_t a) noexcept {
  if (a >= kSPlusInf) return kSMinusInf;
  if (a <= kSMinusInf) return kSPlusInf;
  return -a;
}

SDisjointBaseCt::SDisjointBaseCt(SModel& owner, std::vector<SIntervalVar*> intervalList, SConstantMatrix* m,
                                 SConstantFunction* f, SListVar* l)
    : SConstraint(owner), intervals(std::move(intervalList)), matrix(m), intensity(f), list(l) {
  if (list == nullptr) {
    // The size comes from the member, because the constructor parameter has already been moved
    // from at this point.
    list = owner.create<SListVar>(static_cast<std::uint32_t>(intervals.size()));
    ownsList = true;
  }
  list->clearFlag(sflag::kDecision);
  // attach compares these two counts with 1. This constraint accounts for one unit of each, so a
  // larger count means that the list has another user.
  ++list->userCount;
  ++list->orderUserCount;
}

SDisjointBaseCt::~SDisjointBaseCt() = default;

// --- transition arithmetic ------------------------------------------------------

std::int64_t SDisjointBaseCt::rawTransition(std::uint32_t a, std::uint32_t b) const noexcept {
  if (matrix == nullptr) return 0;
  return matrix->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
}

std::int64_t SDisjointBaseCt::effectiveTransition(std::uint32_t a, std::uint32_t b) const noexcept {
  if (matrix == nullptr) return 0;
  // Without a computed closure the raw entry is used even when the flag is set, so a caller gets a
  // value whatever the order of the matrix decision and the closure computation.
  if (useEffectiveMatrix != 0 && matrix->closure != nullptr) {
    return matrix->closure->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
  }
  return matrix->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
}

// The one-sided ranges come from the matrix in use for non-adjacent
// transitions.
static const SConstantMatrix* sDisjRangeMatrix(const SConstantMatrix* m, std::uint8_t useEffective) noexcept {
  if (m == nullptr) return nullptr;
  if (useEffective != 0 && m->closure != nullptr) return m->closure.get();
  return m;
}

std::int64_t SDisjointBaseCt::outMin(std::uint32_t a) const noexcept {
  const SConstantMatrix* m = sDisjRangeMatrix(matrix, useEffectiveMatrix);
  if (m == nullptr) return 0;
  // Ranges are stored per class, so intervals of the same class share one range. An empty range is
  // read as 0, which makes the one-sided bounds neutral instead of exposing the limits of an empty
  // range.
  const SIntRange& r = m->outgoingRanges[static_cast<std::size_t>(m->classOf(static_cast<std::int32_t>(a)))];
  return r.empty() ? 0 : r.min;
}

std::int64_t SDisjointBaseCt::outMax(std::uint32_t a) const noexcept {
  const SConstantMatrix* m = sDisjRangeMatrix(matrix, useEffectiveMatrix);
  if (m == nullptr) return 0;
  const SIntRange& r = m->outgoingRanges[static_cast<std::size_t>(m->classOf(static_cast<std::int32_t>(a)))];
  return r.empty() ? 0 : r.max;
}

std::int64_t SDisjointBaseCt::inMin(std::uint32_t a) const noexcept {
  const SConstantMatrix* m = sDisjRangeMatrix(matrix, useEffectiveMatrix);
  if (m == nullptr) return 0;
  const SIntRange& r = m->incomingRanges[static_cast<std::size_t>(m->classOf(static_cast<std::int32_t>(a)))];
  return r.empty() ? 0 : r.min;
}

std::int64_t SDisjointBaseCt::inMax(std::uint32_t a) const noexcept {
  const SConstantMatrix* m = sDisjRangeMatrix(matrix, useEffectiveMatrix);
  if (m == nullptr) return 0;
  const SIntRange& r = m->incomingRanges[static_cast<std::size_t>(m->classOf(static_cast<std::int32_t>(a)))];
  return r.empty() ? 0 : r.max;
}

// The work of the intensity over [a, b), positions outside its domain
// counting nothing.
static std::int64_t sDisjWork(const SConstantFunction& f, std::int64_t a, std::int64_t b) noexcept {
  // Requires at least one breakpoint. The window is cut to the part of the domain at or after 0
  // and before the horizon, so integral is not asked about positions outside it.
  const std::int64_t first = std::max<std::int64_t>(0, f.breakpoints.front().first);
  const std::int64_t lo = std::max(a, first);
  const std::int64_t hi = std::min(b, f.horizon());
  if (hi <= lo) return 0;
  const std::int64_t w = f.integral(lo, hi);
  return w == kSUndefined ? 0 : w;
}

// Without an intensity this is a saturating sum, and a negative w moves t back. With one, w is an
// amount of work, and a w of 0 or less leaves t where it is.
std::int64_t SDisjointBaseCt::advance(std::int64_t t, std::int64_t w) const noexcept {
  if (intensity == nullptr) return sDisjAdd(t, w);
  if (w <= 0 || t <= kSMinusInf) return t;
  if (t >= kSPlusInf) return kSPlusInf;
  const std::int64_t horizon = intensity->horizon();
  // This test also establishes the upper side of the search below: once it passes, the work from t
  // to the horizon is known to reach w, so hi starts at a valid answer.
  if (t >= horizon || sDisjWork(*intensity, t, horizon) < w) return kSPlusInf;
  // The least end e in (t, horizon] with work(t, e) >= w.
  std::int64_t lo = t;
  std::int64_t hi = horizon;
  // Keeps work(t, lo) < w <= work(t, hi) until the two are adjacent, which relies on work not
  // decreasing as the window grows. With t = 10, horizon 20 and w = 3, if the work is 2 up to 12
  // and 4 up to 13, the midpoints 15, 12 and 13 are tried and 13 is returned.
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (sDisjWork(*intensity, t, mid) >= w) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// Mirror image of advance: the search runs over starts instead of ends, with first as the lowest
// candidate. A t beyond the horizon is accepted, since the work after the horizon counts as
// nothing.
std::int64_t SDisjointBaseCt::retreat(std::int64_t t, std::int64_t w) const noexcept {
  if (intensity == nullptr) return sDisjAdd(t, sDisjNeg(w));
  if (w <= 0 || t >= kSPlusInf) return t;
  if (t <= kSMinusInf) return kSMinusInf;
  const std::int64_t first = std::max<std::int64_t>(0, intensity->breakpoints.front().first);
  if (t <= first || sDisjWork(*intensity, first, t) < w) return kSMinusInf;
  // The greatest start s in [first, t) with work(s, t) >= w.
  std::int64_t lo = first;
  std::int64_t hi = t;
  // Here lo is the side that satisfies the demand, with work(lo, t) >= w > work(hi, t), so lo is
  // returned. Returning hi would give a start from which too little work accumulates.
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (sDisjWork(*intensity, mid, t) >= w) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::int64_t SDisjointBaseCt::after(std::int64_t t, std::uint32_t a, std::uint32_t b, bool effective) const noexcept {
  // Returns before any arithmetic, so t comes back untouched when no transitions exist, whatever
  // the intensity.
  if (matrix == nullptr) return t;
  return advance(t, transition(a, b, effective));
}

std::int64_t SDisjointBaseCt::before(std::int64_t t, std::uint32_t a, std::uint32_t b, bool effective) const noexcept {
  if (matrix == nullptr) return t;
  return retreat(t, transition(a, b, effective));
}

std::int64_t SDisjointBaseCt::plusOutMin(std::int64_t t, std::uint32_t a) const noexcept {
  if (t <= kSMinusInf) return t;
  return advance(t, outMin(a));
}

std::int64_t SDisjointBaseCt::plusOutMax(std::int64_t t, std::uint32_t a) const noexcept {
  return advance(t, outMax(a));
}

std::int64_t SDisjointBaseCt::minusInMax(std::int64_t t, std::uint32_t a) const noexcept {
  return retreat(t, inMax(a));
}

std::int64_t SDisjointBaseCt::minusInMin(std::int64_t t, std::uint32_t a) const noexcept {
  if (t >= kSPlusInf) return t;
  return retreat(t, inMin(a));
}

bool SDisjointBaseCt::cannotBeOrdered(std::uint32_t a, std::uint32_t b, bool effective) const noexcept {
  // The first half rules out b before a and the second rules out a before b. Without a matrix, if
  // a has end min 10 and start max 8, and b has end min 12 and start max 9, then 8 < 12 and 9 <
  // 10, so neither order fits.
  return smax(a) < after(emin(b), b, a, effective) && smax(b) < after(emin(a), a, b, effective);
}

// --- reads ------------------------------------------------------------------------

const SIntervalDomain& SDisjointBaseCt::domainOf(std::uint32_t i) const noexcept {
  const SIntervalVar* v = intervals[i];
  // While the variable carries kNotifying its bounds are read from the model's scratch domain, not
  // from its own. The smin to lmin readers all go through here, so rules that use them see the
  // same bounds during a notification.
  if (v->hasFlag(sflag::kNotifying)) return model->scratchInterval;
  return v->domain;
}

std::int64_t SDisjointBaseCt::smin(std::uint32_t i) const noexcept { return domainOf(i).startMin; }
std::int64_t SDisjointBaseCt::smax(std::uint32_t i) const noexcept { return domainOf(i).startMax; }
std::int64_t SDisjointBaseCt::emin(std::uint32_t i) const noexcept { return domainOf(i).endMin; }
std::int64_t SDisjointBaseCt::emax(std::uint32_t i) const noexcept { return domainOf(i).endMax; }
std::int64_t SDisjointBaseCt::lmin(std::uint32_t i) const noexcept { return domainOf(i).lengthMin; }

bool SDisjointBaseCt::presenceImplies(std::uint32_t a, std::uint32_t b) const {
  return SIntervalVar::presenceImplies(*intervals[a], *intervals[b]);
}

bool SDisjointBaseCt::mayBePushedBy(std::uint32_t o, std::uint32_t x) const {
  // Uses the stored presence values, which takeIntoActive fills in, and asks the variables only
  // for the implication. A present o is not pushed by an optional x, because x may still turn out
  // absent.
  return presence[x] == 1 || (presence[o] != 1 && presenceImplies(o, x));
}

// --- active set ------------------------------------------------------------------

void SDisjointBaseCt::rebuildActive() {
  activeCount = 0;
  presentLengthSum = 0;
  // Taking the intervals in increasing position matters: sortActive is stable, so equal keys stay
  // ordered by index, which is the order reposition searches by.
  for (std::uint32_t i = 0; i < size(); ++i) takeIntoActive(i);
  sortActive();
}

void SDisjointBaseCt::takeIntoActive(std::uint32_t i) {
  const SIntervalVar* v = intervals[i];
  // Encoded as -1 absent, 0 undecided and 1 present. It is stored for ranked intervals too,
  // although they stay outside the active set.
  presence[i] = v->isAbsent() ? -1 : (v->isPresent() ? 1 : 0);
  if (presence[i] != -1 && !list->isRanked(i)) {
    startMin[i] = v->domain.startMin;
    startMax[i] = v->domain.startMax;
    endMin[i] = v->domain.endMin;
    endMax[i] = v->domain.endMax;
    // Only the first activeCount entries of the four arrays are meaningful, and all four hold the
    // same set of intervals. The entry is appended without regard to order, so sortActive must run
    // before lowerBound is used.
    byStartMin[activeCount] = i;
    byStartMax[activeCount] = i;
    byEndMin[activeCount] = i;
    byEndMax[activeCount] = i;
    ++activeCount;
    if (presence[i] == 1 && energyEnabled != 0) presentLengthSum = sDisjAdd(presentLengthSum, v->domain.lengthMin);
  } else {
    // startMin holding kOutsideMin is what isActive tests, so these sentinels are the membership
    // mark and not just filler.
    startMin[i] = kOutsideMin;
    startMax[i] = kOutsideMax;
    endMin[i] = kOutsideMin;
    endMax[i] = kOutsideMax;
  }
}

std::int64_t SDisjointBaseCt::keyOf(int k, std::uint32_t i) const noexcept {
  switch (k) {
    case 0:
      return startMin[i];
    case 1:
      return startMax[i];
    case 2:
      return endMin[i];
    default:
      return endMax[i];
  }
}

std::vector<std::uint32_t>& SDisjointBaseCt::indexArray(int k) noexcept {
  switch (k) {
    case 0:
      return byStartMin;
    case 1:
      return byStartMax;
    case 2:
      return byEndMin;
    default:
      return byEndMax;
  }
}

void SDisjointBaseCt::sortActive() {
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint32_t>& a = indexArray(k);
    std::stable_sort(a.begin(), a.begin() + activeCount,
                     [this, k](std::uint32_t x, std::uint32_t y) { return keyOf(k, x) < keyOf(k, y); });
  }
}

std::uint32_t SDisjointBaseCt::lowerBound(int k, std::int64_t v) const noexcept {
  // The cast only reaches the non-const indexArray; nothing is written through it. The search is
  // valid only while array k is sorted by the stored keys.
  const std::vector<std::uint32_t>& a = const_cast<SDisjointBaseCt*>(this)->indexArray(k);
  std::uint32_t lo = 0;
  std::uint32_t hi = activeCount;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (keyOf(k, a[mid]) < v) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void SDisjointBaseCt::removeFromActive(std::uint32_t i) {
  // Makes a second removal of the same interval harmless: activeCount is not decremented twice.
  if (startMin[i] == kOutsideMin) return;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint32_t>& a = indexArray(k);
    // The search needs the key under which i was sorted, so the sentinels are written only after
    // all four arrays have been handled. activeCount likewise keeps its old value until then,
    // because each pass shifts entries within the old length.
    const std::int64_t key = keyOf(k, i);
    std::uint32_t p = lowerBound(k, key);
    while (p < activeCount && a[p] != i && keyOf(k, a[p]) == key) ++p;
    // Falls back to a linear scan if the binary search did not land on i, and leaves the array as
    // it is if i is not in it.
    if (p >= activeCount || a[p] != i) {
      p = static_cast<std::uint32_t>(std::find(a.begin(), a.begin() + activeCount, i) - a.begin());
      if (p >= activeCount) continue;
    }
    std::move(a.begin() + p + 1, a.begin() + activeCount, a.begin() + p);
  }
  startMin[i] = kOutsideMin;
  startMax[i] = kOutsideMax;
  endMin[i] = kOutsideMin;
  endMax[i] = kOutsideMax;
  --activeCount;
}

void SDisjointBaseCt::reposition(int k, std::uint32_t i, std::int64_t oldKey) {
  std::vector<std::uint32_t>& a = indexArray(k);
  // Find i by binary search on (old key, index): the entries before it
  // compare less.
  std::uint32_t lo = 0;
  std::uint32_t hi = activeCount;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::uint32_t e = a[mid];
    // The stored key of i is already the new one, while i still sits at its old place. Comparing
    // it by oldKey lets the search see the array as it was sorted.
    const std::int64_t key = e == i ? oldKey : keyOf(k, e);
    if (key < oldKey || (key == oldKey && e < i)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::uint32_t p = lo;
  if (p >= activeCount || a[p] != i) {
    // The array is not in the expected order (should not happen): locate i.
    p = static_cast<std::uint32_t>(std::find(a.begin(), a.begin() + activeCount, i) - a.begin());
    if (p >= activeCount) return;
  }
  const std::int64_t key = keyOf(k, i);
  auto less = [this, k](std::int64_t ka, std::uint32_t ea, std::uint32_t eb) {
    const std::int64_t kb = keyOf(k, eb);
    return ka < kb || (ka == kb && ea < eb);
  };
  // At most one of the two loops moves anything: a larger key shifts i to the right, a smaller one
  // to the left. If intervals 0, 1, 2 have keys 3, 5, 9 and the key of 1 becomes 12, the search
  // finds position 1, entry 2 moves left and the order becomes 0, 2, 1.
  while (p + 1 < activeCount && less(keyOf(k, a[p + 1]), a[p + 1], i)) {
    a[p] = a[p + 1];
    ++p;
  }
  while (p > 0 && less(key, i, a[p - 1])) {
    a[p] = a[p - 1];
    --p;
  }
  a[p] = i;
}

void SDisjointBaseCt::refreshStored(std::uint32_t i) {
  // An inactive interval must keep its sentinels; copying real bounds over them would make
  // isActive report it as active while no index array holds it.
  if (!isActive(i)) return;
  const SIntervalDomain& d = domainOf(i);
  std::int64_t* stored[4] = {&startMin[i], &startMax[i], &endMin[i], &endMax[i]};
  const std::int64_t now[4] = {d.startMin, d.startMax, d.endMin, d.endMax};
  for (int k = 0; k < 4; ++k) {
    if (*stored[k] == now[k]) continue;
    // The old key is saved before it is overwritten because reposition needs it to find i.
    // Handling one key at a time is enough, as each array is ordered by its own key only.
    const std::int64_t old = *stored[k];
    *stored[k] = now[k];
    reposition(k, i, old);
  }
}

// --- attachment ------------------------------------------------------------------

void SDisjointBaseCt::attach() {
  // Sizes every per-interval vector up front, so later code indexes them by position without
  // growing them. Until rebuildActive runs, each interval counts as inactive.
  const std::size_t n = intervals.size();
  presence.assign(n, 0);
  startMin.assign(n, kOutsideMin);
  startMax.assign(n, kOutsideMax);
  endMin.assign(n, kOutsideMin);
  endMax.assign(n, kOutsideMax);
  byStartMin.assign(n, 0);
  byStartMax.assign(n, 0);
  byEndMin.assign(n, 0);
  byEndMax.assign(n, 0);
  scratch.assign(n, 0);
  SModel& m = *model;
  using Self = SDisjointBaseCt;
  list->headListeners.push_back(
      m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateListHead, "propagateListHead")));
  list->nextListeners.push_back(
      m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateListNext, "propagateListNext")));
  list->presenceListeners.push_back(m.addListener(
      std::make_unique<SListenerV0<Self>>(this, &Self::propagateListPresence, "propagateListPresence")));
  list->changeListeners.push_back(m.addListener(
      std::make_unique<SListenerV0<Self>>(this, &Self::propagateListUnranked, "propagateListUnranked")));
  using IntervalListener = SListenerV2<Self, SIntervalVar*, std::uint32_t>;
  // Intervals whose presence or bounds are already fixed get no listener for that part, which is
  // why initialPropagation has to read every interval itself.
  for (std::uint32_t i = 0; i < size(); ++i) {
    SIntervalVar* v = intervals[i];
    if (!v->isPresenceFixed()) {
      v->addPresenceListener(m.addListener(std::make_unique<IntervalListener>(this, &Self::propagatePres, "propagatePres", v, i)));
    }
    if (!v->isFixed()) {
      v->addBoundsListener(m.addListener(std::make_unique<IntervalListener>(this, &Self::propagateRange, "propagateRange", v, i)));
    }
  }
  // The lazy order listeners are attached only when something besides this constraint also uses
  // the order of the list. The count is read once here, so users added after attach do not change
  // the subscription.
  if (list->orderUserCount > 1) {
    list->lazyHeadListeners.push_back(m.addListener(
        std::make_unique<SListenerV0<Self>>(this, &Self::propagateListHeadLazy, "propagateListHeadLazy")));
    list->addLazyOrderListener(m.addListener(
        std::make_unique<SListenerV0<Self>>(this, &Self::propagateListNextLazy, "propagateListNextLazy")));
  }
  if (list->userCount > 1) {
    list->lazyPresenceListeners.push_back(m.addListener(
        std::make_unique<SListenerV0<Self>>(this, &Self::propagateListPresenceLazy, "propagateListPresenceLazy")));
  }
  using PullListener = SListenerB2<Self, SIntervalVar*, std::uint32_t>;
  for (std::uint32_t i = 0; i < size(); ++i) {
    SIntervalVar* v = intervals[i];
    if (v->isFixed()) continue;
    v->addFixedListener(m.addListener(std::make_unique<IntervalListener>(this, &Self::push, "push", v, i)));
    v->addLazyListener(m.addListener(std::make_unique<PullListener>(this, &Self::pull, "pull", v, i)));
  }
}

void SDisjointBaseCt::initialPropagation() {
  // Rebuilding comes first because the later steps work on the active set. delayedPropagation runs
  // this same sequence again, so both this call and the matrix decision reset their state before
  // computing it.
  rebuildActive();
  decideEffectiveMatrix();
  std::vector<std::uint32_t> head;
  const std::uint32_t headSize = list->domain.headSize();
  for (std::uint32_t p = 0; p < headSize; ++p) {
    const std::uint32_t e = list->domain.elementAt(p);
    // An interval in the ranked head is in the list and so must be present. Setting this can fail,
    // hence the conflict test after each one, before any propagation of the head starts.
    intervals[e]->setPresent();
    if (model->conflict != nullptr) return;
    head.push_back(e);
  }
  // The whole head is passed as newly ranked, with kSListNoElement because no element precedes it.
  if (!head.empty()) rankNewHead(head, kSListNoElement);
  if (model->conflict != nullptr) return;
  propagateUnranked();
}

// --- closing -----------------------------------------------------------------------

bool SDisjointBaseCt::triangleInequalityHolds() const {
  if (matrix == nullptr) return true;
  const SIntRange hull = matrix->valueHull;
  if (hull.empty()) return true;
  const std::int64_t hi = hull.max;
  const std::int64_t twice = SConstantMatrix::doubledValue(matrix->minOffDiagonal);
  // Cheapest proof: any detour makes two transitions, so if twice the smallest off-diagonal value
  // reaches the largest value, no direct transition exceeds a chain. With a minimum of 5 and a
  // maximum of 9, 10 >= 9 settles it.
  if (twice != kSUndefined && twice >= hi) return true;
  // Root length minima; 0 under an intensity function.
  auto rootLength = [this](std::uint32_t i) -> std::int64_t {
    // With an intensity, transitions are amounts of work, and an interval may lie where little or
    // no work accumulates, so its length cannot be credited to the chain.
    return intensity != nullptr ? 0 : intervals[i]->savedDomain.lengthMin;
  };
  bool needFull = false;
  for (std::uint32_t i = 0; i < size() && !needFull; ++i) {
    if (intervals[i]->wasSavedAbsent()) continue;
    const std::int32_t c = matrix->classOf(static_cast<std::int32_t>(i));
    const SIntRange& out = matrix->outgoingRanges[static_cast<std::size_t>(c)];
    const SIntRange& in = matrix->incomingRanges[static_cast<std::size_t>(c)];
    const std::int64_t o = out.empty() ? 0 : out.min;
    const std::int64_t n = in.empty() ? 0 : in.min;
    // Second proof, per interval: cheapest entry plus length plus cheapest exit must reach the
    // largest transition. With 6, 12 and 4 against 20 the interval passes; with a length of 5 the
    // sum is 15 and the full check is needed. Intervals absent in the saved state cannot be
    // intermediates and are skipped.
    if (sDisjAdd(sDisjAdd(o, n), rootLength(i)) < hi) needFull = true;
  }
  if (!needFull) return true;
  // Too many classes for the full check: the answer is false because the property was not
  // established, not because a violation was found.
  if (matrix->classCount() > model->maxSizeTriangleIneqCheck) return false;
  SConstantMatrix* mm = const_cast<SConstantMatrix*>(matrix);
  const std::vector<std::int64_t>& violations = mm->triangleViolations();
  const std::vector<std::vector<std::int32_t>> members = matrix->members();
  for (std::size_t j = 0; j < members.size() && j < violations.size(); ++j) {
    // The shortest usable member decides for its class, since the shortest interval in between
    // gives the shortest chain. A class with no usable member keeps kSPlusInf.
    std::int64_t least = kSPlusInf;
    for (const std::int32_t item : members[j]) {
      const auto i = static_cast<std::uint32_t>(item);
      if (i >= size() || intervals[i]->wasSavedAbsent()) continue;
      least = std::min(least, rootLength(i));
    }
    if (least < violations[j]) {
      if (std::ostream* os = trace(TraceChannel::Scheduling, 6)) {
        *os << "In " << print(false) << " "
            << matrix->triangleViolationMessage(static_cast<std::int32_t>(j), least) << std::endl;
      }
      return false;
    }
  }
  return true;
}

void SDisjointBaseCt::decideEffectiveMatrix() {
  // Cleared first, so each early return below leaves the raw matrix in use. The tests run from
  // cheap to costly, with the triangle check last.
  useEffectiveMatrix = 0;
  if (matrix == nullptr) return;
  if (matrix->classCount() > model->maxSizeTriangleIneqCheck) return;
  if ((model->options & SModel::kHandleTriangularInequality) == 0) return;
  if (triangleInequalityHolds()) return;
  useEffectiveMatrix = 1;
  // The closure is stored in the matrix and computed only if it is not there yet, so a repeated
  // decision reuses it.
  if (matrix->closure == nullptr) matrix->computeClosure();
}

void SDisjointBaseCt::registerSequenceMembership() {
  if (useEffectiveMatrix == 0 && zeroLengthInSharedList == 0) return;
  for (std::uint32_t i = 0; i < size(); ++i) {
    SIntervalVar* v = intervals[i];
    if (v->isAbsent()) continue;
    bool known = false;
    // Looks for the list, not for this constraint, so constraints sharing one list leave a single
    // entry per interval, and a repeated call adds nothing.
    for (const auto& entry : v->listMemberships) known = known || entry.first == list;
    if (!known) v->listMemberships.emplace_back(list, i);
  }
}

}  // namespace vorlan
