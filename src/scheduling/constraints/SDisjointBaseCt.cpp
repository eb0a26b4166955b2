// The disjunctive constraint base: construction, transition arithmetic,
// the active set and its sorted index arrays, listener attachment and the
// closing hooks. The rules are in SDisjointRules.cpp.
#include "scheduling/constraints/SDisjointBaseCt.h"

#include <algorithm>
#include <utility>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SValues.h"

namespace vorlan {

// Saturating sum in the engine's value space: an infinite operand keeps
// its infinity (the first one wins), a finite overflow clamps.
static std::int64_t sDisjAdd(std::int64_t a, std::int64_t b) noexcept {
  if (a >= kSPlusInf || a <= kSMinusInf) return a <= kSMinusInf ? kSMinusInf : kSPlusInf;
  if (b >= kSPlusInf) return kSPlusInf;
  if (b <= kSMinusInf) return kSMinusInf;
  std::int64_t r = 0;
  // Two finite operands overflow only when they have the same sign, so the sign of b alone tells
  // which infinity to return.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kSPlusInf : kSMinusInf;
  // A sum that fits in 64 bits can still reach the engine's infinities, so it is clamped a second
  // time here.
  if (r >= kSPlusInf) return kSPlusInf;
  if (r <= kSMinusInf) return kSMinusInf;
  return r;
}

// Swaps the infinities instead of negating them, so that retreat can subtract by adding the
// negated amount and still saturate correctly.
static std::int64_t sDisjNeg(std::int64_t a) noexcept {
  if (a >= kSPlusInf) return kSMinusInf;
  if (a <= kSMinusInf) return kSPlusInf;
  return -a;
}

SDisjointBaseCt::SDisjointBaseCt(SModel& owner, std::vector<SIntervalVar*> intervalList, SConstantMatrix* m,
                                 SConstantFunction* f, SListVar* l)
    : SConstraint(owner), intervals(std::move(intervalList)), matrix(m), intensity(f), list(l) {
  // Without a list from the caller the constraint creates one in the model, with one slot per
  // interval, so the rest of the code can use list without a null test.
  if (list == nullptr) {
    list = owner.create<SListVar>(static_cast<std::uint32_t>(intervals.size()));
    ownsList = true;
  }
  list->clearFlag(sflag::kDecision);
  ++list->userCount;
  ++list->orderUserCount;
}

SDisjointBaseCt::~SDisjointBaseCt() = default;

// --- transition arithmetic ------------------------------------------------------

std::int64_t SDisjointBaseCt::rawTransition(std::uint32_t a, std::uint32_t b) const noexcept {
  if (matrix == nullptr) return 0;
  return matrix->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
}

// Follows the derived matrix only when the flag is set and that matrix exists; otherwise it gives
// the same answer as rawTransition, which ignores the flag.
std::int64_t SDisjointBaseCt::effectiveTransition(std::uint32_t a, std::uint32_t b) const noexcept {
  if (matrix == nullptr) return 0;
  if (useEffectiveMatrix != 0 && matrix->effective != nullptr) {
    return matrix->effective->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
  }
  return matrix->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
}

// The one-sided ranges come from the matrix in use for non-adjacent
// transitions.
static const SConstantMatrix* sDisjRangeMatrix(const SConstantMatrix* m, std::uint8_t useEffective) noexcept {
  if (m == nullptr) return nullptr;
  if (useEffective != 0 && m->effective != nullptr) return m->effective;
  return m;
}

// The range table is indexed by class, so a is mapped through classOf first. No matrix and an
// empty range both count as a delay of 0, which lets callers add the result unconditionally. The
// three functions below follow the same scheme.
std::int64_t SDisjointBaseCt::outMin(std::uint32_t a) const noexcept {
  const SConstantMatrix* m = sDisjRangeMatrix(matrix, useEffectiveMatrix);
  if (m == nullptr) return 0;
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

std::int64_t SDisjointBaseCt::advance(std::int64_t t, std::int64_t w) const noexcept {
  if (intensity == nullptr) return sDisjAdd(t, w);
  (void)w;
  return t;
}

std::int64_t SDisjointBaseCt::retreat(std::int64_t t, std::int64_t w) const noexcept {
  if (intensity == nullptr) return sDisjAdd(t, sDisjNeg(w));
  (void)w;
  return t;
}

// The earliest start of b when a ends at t. Without an intensity function, t = 10 and a transition
// of 3 from a to b give 13.
std::int64_t SDisjointBaseCt::after(std::int64_t t, std::uint32_t a, std::uint32_t b, bool effective) const noexcept {
  if (matrix == nullptr) return t;
  return advance(t, transition(a, b, effective));
}

// The mirror of after: the latest end of a when b starts at t, so 13 with the same transition of 3
// gives 10.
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

// True when both orders fail: each interval's latest start comes before the other's earliest end
// plus the transition. Without a matrix, a with smax 4 and emin 6 and b with smax 5 and emin 7
// give 4 < 7 and 5 < 6, so they cannot share the sequence. Equality still leaves an order
// possible.
bool SDisjointBaseCt::cannotBeOrdered(std::uint32_t a, std::uint32_t b, bool effective) const noexcept {
  return smax(a) < after(emin(b), b, a, effective) && smax(b) < after(emin(a), a, b, effective);
}

// --- reads ------------------------------------------------------------------------

const SIntervalDomain& SDisjointBaseCt::domainOf(std::uint32_t i) const noexcept {
  const SIntervalVar* v = intervals[i];
  // While the variable is flagged as notifying, bounds are read from the model's single scratch
  // domain rather than its own. The reference is to live data, so copy any bound that must survive
  // a later change.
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

// Interval x may tighten the bounds of o only if x is present whenever o is; otherwise o could be
// limited by an interval that ends up absent. The implication is queried only when o is not yet
// known to be present.
bool SDisjointBaseCt::mayBePushedBy(std::uint32_t o, std::uint32_t x) const {
  return presence[x] == 1 || (presence[o] != 1 && presenceImplies(o, x));
}

// --- active set ------------------------------------------------------------------

void SDisjointBaseCt::rebuildActive() {
  activeCount = 0;
  presentLengthSum = 0;
  // Intervals are appended in index order and sorted once at the end, so after a rebuild equal
  // keys stand in ascending index order.
  for (std::uint32_t i = 0; i < size(); ++i) takeIntoActive(i);
  sortActive();
}

// Records presence as -1 absent, 0 undecided or 1 present, then either appends the interval to the
// four index arrays or marks it as outside. The arrays are unsorted afterwards, so sortActive must
// run before lowerBound is used.
void SDisjointBaseCt::takeIntoActive(std::uint32_t i) {
  const SIntervalVar* v = intervals[i];
  presence[i] = v->isAbsent() ? -1 : (v->isPresent() ? 1 : 0);
  if (presence[i] != -1 && !list->isRanked(i)) {
    startMin[i] = v->domain.startMin;
    startMax[i] = v->domain.startMax;
    endMin[i] = v->domain.endMin;
    endMax[i] = v->domain.endMax;
    byStartMin[activeCount] = i;
    byStartMax[activeCount] = i;
    byEndMin[activeCount] = i;
    byEndMax[activeCount] = i;
    ++activeCount;
    // Only intervals known to be present count: an undecided one may turn out to take no time at
    // all.
    if (presence[i] == 1 && energyEnabled != 0) presentLengthSum = sDisjAdd(presentLengthSum, v->domain.lengthMin);
  } else {
    // These values double as the membership mark: removeFromActive recognises an inactive interval
    // by kOutsideMin in startMin.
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

// Key k is 0 for startMin, 1 for startMax, 2 for endMin and 3 for endMax, as in keyOf and
// indexArray. Only the first activeCount entries of each array are meaningful; what follows is
// left over and must not be read.
void SDisjointBaseCt::sortActive() {
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint32_t>& a = indexArray(k);
    std::stable_sort(a.begin(), a.begin() + activeCount,
                     [this, k](std::uint32_t x, std::uint32_t y) { return keyOf(k, x) < keyOf(k, y); });
  }
}

// The first place in array k whose key is at least v, or activeCount when there is none. It relies
// on the array being sorted by its stored keys. Keys 2, 5, 5, 9 with v = 5 give 1, the first of
// the equal ones.
std::uint32_t SDisjointBaseCt::lowerBound(int k, std::int64_t v) const noexcept {
  // The cast only reaches the non-const accessor; the array is read, not changed.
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
  // Makes a second removal harmless; without it activeCount would drop twice.
  if (startMin[i] == kOutsideMin) return;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint32_t>& a = indexArray(k);
    auto end = a.begin() + activeCount;
    auto it = std::find(a.begin(), end, i);
    // Closing the gap by shifting keeps the remaining entries in order, so no new sort is needed.
    // activeCount drops only after the loop because all four searches need the old length.
    if (it != end) std::move(it + 1, end, it);
  }
  startMin[i] = kOutsideMin;
  startMax[i] = kOutsideMax;
  endMin[i] = kOutsideMin;
  endMax[i] = kOutsideMax;
  --activeCount;
}

void SDisjointBaseCt::reposition(int k, std::uint32_t i, std::int64_t oldKey) {
  (void)oldKey;
  std::vector<std::uint32_t>& a = indexArray(k);
  // Sorts the whole active prefix again by the stored keys, so the new key must already be in
  // place. Being stable, the sort leaves equal keys in their current relative order.
  std::stable_sort(a.begin(), a.begin() + activeCount,
                   [this, k](std::uint32_t x, std::uint32_t y) { return keyOf(k, x) < keyOf(k, y); });
  (void)i;
}

// Brings the stored bounds of one active interval up to date with its domain and re-sorts only the
// arrays whose key changed. Inactive intervals are skipped so that their outside marks survive.
void SDisjointBaseCt::refreshStored(std::uint32_t i) {
  if (!isActive(i)) return;
  const SIntervalDomain& d = domainOf(i);
  std::int64_t* stored[4] = {&startMin[i], &startMax[i], &endMin[i], &endMax[i]};
  const std::int64_t now[4] = {d.startMin, d.startMax, d.endMin, d.endMax};
  for (int k = 0; k < 4; ++k) {
    if (*stored[k] == now[k]) continue;
    const std::int64_t old = *stored[k];
    *stored[k] = now[k];
    reposition(k, i, old);
  }
}

// --- attachment ------------------------------------------------------------------

void SDisjointBaseCt::attach() {
  const std::size_t n = intervals.size();
  presence.assign(n, 0);
  startMin.assign(n, 0);
  startMax.assign(n, 0);
  endMin.assign(n, 0);
  endMax.assign(n, 0);
  byStartMin.assign(n, 0);
  byStartMax.assign(n, 0);
  byEndMin.assign(n, 0);
  byEndMax.assign(n, 0);
  scratch.assign(n, 0);
}

void SDisjointBaseCt::initialPropagation() {
  // The active set comes first so that the steps after it find current bounds and sorted index
  // arrays.
  rebuildActive();
  decideEffectiveMatrix();
  propagateUnranked();
}

void SDisjointBaseCt::propagateUnranked() {}

// --- closing -----------------------------------------------------------------------

bool SDisjointBaseCt::triangleInequalityHolds() const { return true; }

void SDisjointBaseCt::decideEffectiveMatrix() {}

void SDisjointBaseCt::registerSequenceMembership() {}

}  // namespace vorlan
