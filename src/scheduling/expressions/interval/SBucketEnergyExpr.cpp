/*
 * Bounds the energy that interval-and-height pairs put into each window of a table: a pair gives
 * its height times its overlap with the window, and nothing when either is absent. Member
 * listeners add differences to two running sums per bucket, which bound that bucket's result;
 * filtering then pushes the result's bounds back onto the members. Lazy mode uses separate sums
 * built by save(): fixing a member moves its energy from the open to the fixed part, and
 * pullMember searches a placement and height that fit. Filtering does nothing until
 * initialPropagation has built the lists of reaching members.
 */
#include "scheduling/expressions/interval/SBucketEnergyExpr.h"

#include <algorithm>
#include <memory>

#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/function/SFunctionExpr.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan {

namespace sbucket {

using i128 = __int128;

// Energies are capped far beyond the int64 range, so that sums over any
// realistic number of members stay within 128 bits; a capped value clamps
// to the same int64 bound as the exact one would.
constexpr i128 kEnergyCap = static_cast<i128>(1) << 100;
// The slack of a bucket before its first filtering run, and the start of
// the running maximum of a run.
constexpr i128 kSlackUnknown = static_cast<i128>(1) << 124;
constexpr i128 kSlackNone = -(static_cast<i128>(1) << 124);

inline std::int64_t clamp(i128 v) { return clampToInt64(v); }

inline i128 capEnergy(i128 v) { return v > kEnergyCap ? kEnergyCap : (v < -kEnergyCap ? -kEnergyCap : v); }

// Saturating sum and difference of engine integers (the infinities absorb).
inline std::int64_t add(std::int64_t a, std::int64_t b) {
  // Opposite infinities cancel to 0 here and in sub, so a sum of bounds never depends on which
  // infinity was tested first.
  if (a == kSPlusInf || b == kSPlusInf) return (a == kSMinusInf || b == kSMinusInf) ? 0 : kSPlusInf;
  if (a == kSMinusInf || b == kSMinusInf) return kSMinusInf;
  return clamp(static_cast<i128>(a) + b);
}
inline std::int64_t sub(std::int64_t a, std::int64_t b) {
  if (b == kSPlusInf) return a == kSPlusInf ? 0 : kSMinusInf;
  if (b == kSMinusInf) return a == kSMinusInf ? 0 : kSPlusInf;
  if (a == kSPlusInf || a == kSMinusInf) return a;
  return clamp(static_cast<i128>(a) - b);
}
// hi - lo, saturating, at least 0.
inline std::int64_t width(std::int64_t lo, std::int64_t hi) { return std::max<std::int64_t>(0, sub(hi, lo)); }

inline i128 mulCapped(i128 a, i128 b) {
  // A zero factor wins over an infinite one: no overlap means no energy even under an unbounded
  // height. It also keeps the division by absB below away from 0.
  if (a == 0 || b == 0) return 0;
  const i128 absA = a < 0 ? -a : a;
  const i128 absB = b < 0 ? -b : b;
  // Two factors of 64 bits multiply exactly in 128.
  constexpr i128 k64 = static_cast<i128>(1) << 63;
  if (absA <= k64 && absB <= k64) return capEnergy(a * b);
  // Dividing the cap first tells whether the product would pass it, so the multiplication below
  // cannot overflow 128 bits.
  if (absA > kEnergyCap / absB) return (a < 0) == (b < 0) ? kEnergyCap : -kEnergyCap;
  return capEnergy(a * b);
}

// Exact floor and ceiling of a / b (b != 0).
inline i128 floorDiv(i128 a, i128 b) {
  // C++ division truncates toward zero, which is one too high when the signs differ: -7 / 2 gives
  // -3 with a remainder, so the floor becomes -4.
  i128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
inline i128 ceilDiv(i128 a, i128 b) {
  // Truncation is one too low when the signs agree: 7 / 2 gives 3 and becomes 4, -7 / -2 likewise
  // becomes 4, while -7 / 2 stays at -3.
  i128 q = a / b;
  if ((a % b != 0) && ((a < 0) == (b < 0))) ++q;
  return q;
}

// Tells whether the interval was settled at its last notified domain. Absence settles it whatever
// its bounds are; otherwise it must be present with a single start and a single end.
inline bool lastFixed(const SIntervalVar* x) {
  const SIntervalDomain& d = x->lastDomain;
  if (d.absent != 0) return true;
  return d.present != 0 && d.startMin == d.startMax && d.endMin == d.endMax;
}

inline bool savedFixed(const SIntervalVar* x) {
  const SIntervalDomain& d = x->savedDomain;
  if (d.absent != 0) return true;
  return d.present != 0 && d.startMin == d.startMax && d.endMin == d.endMax;
}

inline bool savedFixed(const SIntegerVar* y) {
  if (y->wasSavedAbsent()) return true;
  return y->wasSavedPresent() && y->getSavedMin() == y->getSavedMax();
}

// The empty marker {1, -1} is not zero, so callers that skip members without energy test for both.
inline bool isZero(const SEnergyRange& e) { return e.lo == 0 && e.hi == 0; }

}  // namespace sbucket

// Gives each non-empty window a result variable and a bucket, and each empty window the constant
// 0, so results keeps the table's order while buckets holds only the windows to propagate. heights
// must have an entry for each interval.
SBucketEnergyExpr::SBucketEnergyExpr(SModel& model, const std::vector<SIntervalVar*>& intervals,
                                     const std::vector<SIntegerVar*>& heights, SConstantIntervalSet* set)
    : SExpr(model), bucketSet(set) {
  using sbucket::i128;
  members.resize(intervals.size());
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    members[i].interval = intervals[i];
    members[i].height = heights[i];
  }
  // The active list points into members, so members is sized before this and must not be resized
  // afterwards.
  activeMembers.reserve(members.size());
  for (Member& m : members) activeMembers.push_back(&m);
  savedActiveMembers.reserve(members.size());

  const std::vector<std::pair<std::int64_t, std::int64_t>> none;
  const auto& table = set != nullptr ? set->intervals : none;
  std::int64_t widest = 0;
  // One range serves all results: the widest window times the sum of the negative heights and of
  // the positive ones. With widths 10 and 4 and heights [0, 3] and [-1, 2], the sums are -1 and 5
  // and each result starts at [-10, 50].
  for (const auto& [lo, hi] : table) widest = std::max(widest, sbucket::width(lo, hi));
  i128 negSum = 0;
  i128 posSum = 0;
  for (const Member& m : members) {
    if (m.interval->isAbsent() || m.height->isAbsent()) continue;
    negSum += std::min<i128>(0, m.height->getMin());
    posSum += std::max<i128>(0, m.height->getMax());
  }
  const std::int64_t lowest = sbucket::clamp(sbucket::mulCapped(widest, sbucket::capEnergy(negSum)));
  const std::int64_t highest = sbucket::clamp(sbucket::mulCapped(widest, sbucket::capEnergy(posSum)));
  results.reserve(table.size());
  for (std::size_t t = 0; t < table.size(); ++t) {
    const auto [lo, hi] = table[t];
    if (members.empty() || !(lo < hi)) {
      results.push_back(model.getIntegerConstant(0));
      continue;
    }
    SIntegerRangeVar* e = model.createIntegerVar(false, lowest, highest);
    e->clearFlag(sflag::kDecision);
    results.push_back(e);
    Bucket b;
    b.lo = lo;
    b.hi = hi;
    b.maxSlack = sbucket::kSlackUnknown;
    b.savedMaxSlack = sbucket::kSlackUnknown;
    b.result = e;
    // The sort below moves the buckets, so the window's place in the table is kept here.
    b.index = static_cast<std::uint32_t>(t);
    buckets.push_back(b);
  }
  // One mark per bucket, addressed by its position after the sort.
  dirty.assign(buckets.size(), 0);
  // The member updates walk the buckets by window start and stop at the
  // first one past the interval's reach.
  std::stable_sort(buckets.begin(), buckets.end(), [](const Bucket& a, const Bucket& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.hi < b.hi);
  });
}

SBucketEnergyExpr::~SBucketEnergyExpr() = default;

// The expression has several results; the one standing for it is that of the earliest window, or
// null when no window is left to propagate.
SVar* SBucketEnergyExpr::resultVar() const { return buckets.empty() ? nullptr : buckets.front().result; }

std::string SBucketEnergyExpr::print(bool verbose) const {
  std::string text = exprShortName(*this);
  if (!verbose) return text;
  std::vector<SObject*> shown;
  for (SIntegerVar* r : results) {
    if (!r->isAbsent()) shown.push_back(r);
  }
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> ys;
  for (const Member& m : members) {
    xs.push_back(m.interval);
    ys.push_back(m.height);
  }
  text += sObjectPrintPadding(*this) + "[" + joinObjects(shown, ", ") + "] = sum([" +
          SFunctionExpr::printOperandPairs(xs, ys, ", ") + "], " +
          (bucketSet != nullptr ? bucketSet->print(false) : std::string("none")) + ")";
  return text;
}

// --- energy arithmetic ------------------------------------------------------

bool SBucketEnergyExpr::degenerateWindow(std::int64_t lo, std::int64_t hi) noexcept {
  // Infinite ends are allowed, as in a window from minus infinity to 5; only an undefined end, a
  // start at plus infinity or an end at minus infinity rules such a window out. Finite windows
  // need hi > lo.
  if (lo == kSUndefined || hi == kSUndefined) return true;
  if (lo == kSPlusInf || hi == kSMinusInf) return true;
  const bool finite = lo != kSMinusInf && hi != kSPlusInf;
  return finite && hi <= lo;
}

// The longest stretch of [lo, hi) the interval can cover. Presence is read from p and bounds from
// d, so that a caller can combine two moments of the same interval.
std::int64_t SBucketEnergyExpr::maxOverlap(const SIntervalDomain& p, const SIntervalDomain& d, std::int64_t lo,
                                           std::int64_t hi) {
  using sbucket::sub;
  if (p.absent != 0 || lo >= d.endMax || d.startMin >= hi) return 0;
  const std::int64_t w = sbucket::width(lo, hi);
  std::int64_t v;
  // An interval that must start before the window reaches into it only as far as its latest start
  // and greatest length allow. With window [10, 20), startMax 7 and lengthMax 5 the end is at most
  // 12, so the overlap is at most 2. An end outside the end bounds falls back to endMax.
  if (d.startMax < lo) {
    std::int64_t e = sbucket::add(d.startMax, d.lengthMax);
    if (e < d.endMin || e > d.endMax) e = d.endMax;
    v = std::min(w, sub(e, lo));
  } else {
    v = std::min({d.lengthMax, sub(std::min(d.endMax, hi), std::max(lo, d.startMin)), w});
  }
  return std::max<std::int64_t>(0, v);
}

// The stretch of [lo, hi) the interval covers wherever it is placed; 0 unless it is surely
// present, since an optional one may vanish.
std::int64_t SBucketEnergyExpr::minOverlap(const SIntervalDomain& p, const SIntervalDomain& d, std::int64_t lo,
                                           std::int64_t hi) {
  using sbucket::sub;
  if (p.present == 0 || p.absent != 0 || degenerateWindow(lo, hi)) return 0;
  // The interval can still lie wholly before or wholly after the window.
  if (lo >= d.endMin || d.startMax >= hi) return 0;
  const std::int64_t w = sbucket::width(lo, hi);
  std::int64_t h = d.lengthMin;
  // The least overlap is met at an extreme placement. With window [10, 20), start in [8, 12], end
  // in [14, 18] and lengthMin 6, the leftmost placement [8, 14) covers 4 and the rightmost [12,
  // 18) covers 6, so the result is 4.
  if (d.startMin < lo) {
    std::int64_t e = sbucket::add(d.startMin, d.lengthMin);
    if (e < d.endMin || e > d.endMax) e = d.endMin;
    h = std::min(w, sub(e, lo));
  }
  return std::max<std::int64_t>(0, std::min({h, sub(std::min(d.endMax, hi), d.startMax), d.lengthMin}));
}

// The range of height times overlap in one window. Contradictory bounds give the empty marker {1,
// -1}, which callers must tell apart from the zero energy of an absent member.
SEnergyRange SBucketEnergyExpr::memberEnergy(const SBucketMemberState& s, std::int64_t lo, std::int64_t hi) {
  using sbucket::i128;
  const std::int64_t a = minOverlap(s.intervalPresence, s.intervalRange, lo, hi);
  const std::int64_t b = degenerateWindow(lo, hi) ? 0 : maxOverlap(s.intervalPresence, s.intervalRange, lo, hi);
  if (s.intervalPresence.absent != 0 || s.intervalRange.absent != 0 || s.heightAbsent || s.heightRangeAbsent) {
    return {0, 0};
  }
  if (b < a) return {1, -1};
  const i128 ymin = s.heightMin;
  const i128 ymax = s.heightMax;
  // An overlap is never negative, so the least energy uses the least height, at whichever end of
  // the overlap range is lower. Overlap [2, 5] with height [-3, 4] gives min(-6, -15) = -15 and
  // max(8, 20) = 20.
  i128 emin = std::min(sbucket::mulCapped(a, ymin), sbucket::mulCapped(b, ymin));
  i128 emax = std::max(sbucket::mulCapped(a, ymax), sbucket::mulCapped(b, ymax));
  // Unless both parts are surely present the member may contribute nothing, so 0 must lie in the
  // range: [2, 20] becomes [0, 20].
  if (!(s.intervalPresence.present != 0 && s.heightPresent)) {
    emin = std::min<i128>(emin, 0);
    emax = std::max<i128>(emax, 0);
  }
  if (emin > emax) return {1, -1};
  return {emin, emax};
}

// Builds a member's state part by part, each part either as it is now or as last notified. The
// listeners take the energy difference of two such states, so that presence and range changes are
// each counted on their own.
SBucketMemberState SBucketEnergyExpr::mixedState(std::uint32_t i, bool intervalPresenceNow, bool intervalRangeNow,
                                                 bool heightPresenceNow, bool heightRangeNow) const {
  const SIntervalVar* x = members[i].interval;
  const SIntegerVar* y = members[i].height;
  SBucketMemberState s;
  s.intervalPresence = intervalPresenceNow ? x->domain : x->lastDomain;
  s.intervalRange = intervalRangeNow ? x->domain : x->lastDomain;
  s.heightPresent = heightPresenceNow ? y->isPresent() : y->wasPresent();
  s.heightAbsent = heightPresenceNow ? y->isAbsent() : y->wasAbsent();
  s.heightRangePresent = heightRangeNow ? y->isPresent() : y->wasPresent();
  s.heightRangeAbsent = heightRangeNow ? y->isAbsent() : y->wasAbsent();
  s.heightMin = heightRangeNow ? y->getMin() : y->getLastMin();
  s.heightMax = heightRangeNow ? y->getMax() : y->getLastMax();
  return s;
}

SBucketMemberState SBucketEnergyExpr::currentState(std::uint32_t i) const { return mixedState(i, true, true, true, true); }

SBucketMemberState SBucketEnergyExpr::savedState(std::uint32_t i) const {
  const SIntervalVar* x = members[i].interval;
  const SIntegerVar* y = members[i].height;
  SBucketMemberState s;
  s.intervalPresence = x->savedDomain;
  s.intervalRange = x->savedDomain;
  s.heightPresent = s.heightRangePresent = y->wasSavedPresent();
  s.heightAbsent = s.heightRangeAbsent = y->wasSavedAbsent();
  s.heightMin = y->getSavedMin();
  s.heightMax = y->getSavedMax();
  return s;
}

// --- attach and the member listeners ------------------------------------------

void SBucketEnergyExpr::attach() {
  // Without buckets there is no sum to maintain, and no listener is registered.
  if (buckets.empty()) return;
  SModel& m = *model;
  using V1 = SListenerV1<SBucketEnergyExpr, unsigned>;
  using B1 = SListenerB1<SBucketEnergyExpr, unsigned>;
  // The listeners carry the position b in the sorted list, so buckets must keep this order once
  // attached.
  for (std::uint32_t b = 0; b < buckets.size(); ++b) {
    SIntegerVar* e = buckets[b].result;
    if (e->isFixed()) continue;
    e->addBoundsListener(
        m.addListener(std::make_unique<V1>(this, &SBucketEnergyExpr::propagateResultRange, "propagateResultRange", b)));
    e->addLazyListener(m.addListener(std::make_unique<B1>(this, &SBucketEnergyExpr::pullResult, "pullResult", b)));
  }
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    Member& member = members[i];
    SIntervalVar* x = member.interval;
    SIntegerVar* y = member.height;
    // When the height is derived from the interval itself, one change moves both factors and must
    // be counted in one step. If overlap goes from 2 to 3 and height from 4 to 5, two separate
    // steps would add 4 + 2 = 6, while the energy rises by 15 - 8 = 7.
    member.joint = SVar::rootVar(y)->id == x->id;
    if (member.joint) {
      if (!x->isPresenceFixed()) {
        x->addPresenceListener(m.addListener(
            std::make_unique<V1>(this, &SBucketEnergyExpr::propagateMemberXYPres, "propagateMemberXYPres", i)));
      }
      if (!x->isFixed()) {
        x->addBoundsListener(m.addListener(
            std::make_unique<V1>(this, &SBucketEnergyExpr::propagateMemberXYRange, "propagateMemberXYRange", i)));
        x->addFixedListener(
            m.addListener(std::make_unique<V1>(this, &SBucketEnergyExpr::pushMemberXY, "pushMemberXY", i)));
        x->addLazyListener(m.addListener(std::make_unique<B1>(this, &SBucketEnergyExpr::pullMember, "pullMember", i)));
      }
      // A joint member must not also get the separate listeners below, or its changes would enter
      // the sums twice.
      continue;
    }
    if (!y->isPresenceFixed()) {
      y->addPresenceListener(m.addListener(
          std::make_unique<V1>(this, &SBucketEnergyExpr::propagateMemberYPres, "propagateMemberYPres", i)));
    }
    if (!y->isFixed()) {
      y->addBoundsListener(m.addListener(
          std::make_unique<V1>(this, &SBucketEnergyExpr::propagateMemberYRange, "propagateMemberYRange", i)));
    }
    if (!x->isPresenceFixed()) {
      x->addPresenceListener(m.addListener(
          std::make_unique<V1>(this, &SBucketEnergyExpr::propagateMemberXPres, "propagateMemberXPres", i)));
    }
    if (!x->isFixed()) {
      x->addBoundsListener(m.addListener(
          std::make_unique<V1>(this, &SBucketEnergyExpr::propagateMemberXRange, "propagateMemberXRange", i)));
      x->addFixedListener(m.addListener(std::make_unique<V1>(this, &SBucketEnergyExpr::pushMemberX, "pushMemberX", i)));
    }
    if (!y->isFixed()) {
      y->addFixedListener(m.addListener(std::make_unique<V1>(this, &SBucketEnergyExpr::pushMemberY, "pushMemberY", i)));
      y->addLazyListener(m.addListener(std::make_unique<B1>(this, &SBucketEnergyExpr::pullMember, "pullMember", i)));
    }
  }
}

// Replaces the member's energy in the running sums by adding the difference between two states. If
// its range goes from [0, 20] to [6, 20], sumMin rises by 6 and sumMax stays. Both states must
// match what the sums already hold, so the presence step ends in the state where the range step
// begins.
void SBucketEnergyExpr::updateMember(std::uint32_t i, const SBucketMemberState& now, const SBucketMemberState& before) {
  const SIntervalVar* x = members[i].interval;
  // The reach is read from the last notified bounds, which the earlier state uses too: outside it
  // the member had no energy to take back.
  const std::int64_t reachStart = x->lastDomain.startMin;
  const std::int64_t reachEnd = x->lastDomain.endMax;
  bool changed = false;
  for (std::size_t b = members[i].firstBucket; b < buckets.size() && buckets[b].lo < reachEnd; ++b) {
    Bucket& k = buckets[b];
    // Buckets are sorted by start, so the loop can stop on lo, but a short window may end before
    // the interval's reach while a later one does not; hi is therefore tested one by one.
    if (!(reachStart < k.hi)) continue;
    dirty[b] = 1;
    const SEnergyRange n = memberEnergy(now, k.lo, k.hi);
    const SEnergyRange o = memberEnergy(before, k.lo, k.hi);
    k.sumMin += n.lo - o.lo;
    k.sumMax += n.hi - o.hi;
    // The |= does not short-circuit, so both bounds are posted even when the first one already
    // changed.
    changed |= k.result->setMin(sbucket::clamp(k.sumMin));
    changed |= k.result->setMax(sbucket::clamp(k.sumMax));
  }
  if (changed) model->scheduleDelayed(this);
}

void SBucketEnergyExpr::propagateMemberXPres(unsigned i) {
  updateMember(i, mixedState(i, true, false, false, false), mixedState(i, false, false, false, false));
}
void SBucketEnergyExpr::propagateMemberXRange(unsigned i) {
  updateMember(i, mixedState(i, true, true, false, false), mixedState(i, true, false, false, false));
}
void SBucketEnergyExpr::propagateMemberYPres(unsigned i) {
  updateMember(i, mixedState(i, false, false, true, false), mixedState(i, false, false, false, false));
}
void SBucketEnergyExpr::propagateMemberYRange(unsigned i) {
  updateMember(i, mixedState(i, false, false, true, true), mixedState(i, false, false, true, false));
}
// Both presences move together, since a single variable carries them.
void SBucketEnergyExpr::propagateMemberXYPres(unsigned i) {
  updateMember(i, mixedState(i, true, false, true, false), mixedState(i, false, false, false, false));
}
void SBucketEnergyExpr::propagateMemberXYRange(unsigned i) {
  updateMember(i, mixedState(i, true, true, true, true), mixedState(i, true, false, true, false));
}

// --- propagation --------------------------------------------------------------

bool SBucketEnergyExpr::settleActiveAt(std::size_t p) {
  // Drops absent members by moving the last entry into their place, and tests position p again
  // because the moved entry is unchecked. Callers may rely on a present or optional member at p
  // when this returns true, but not on the order of the list.
  while (p < activeMembers.size()) {
    const Member* m = activeMembers[p];
    if (!m->interval->isAbsent() && !m->height->isAbsent()) return true;
    activeMembers[p] = activeMembers.back();
    activeMembers.pop_back();
  }
  return false;
}

// Builds the sums from nothing, with current presences but the last notified ranges. A range
// change still to be notified is then added by the range listeners; using current ranges here
// would count it twice.
void SBucketEnergyExpr::initialPropagation() {
  for (Bucket& k : buckets) {
    k.sumMin = 0;
    k.sumMax = 0;
    k.maxSlack = sbucket::kSlackUnknown;
    for (std::size_t p = 0; settleActiveAt(p); ++p) {
      const std::uint32_t i = indexOf(activeMembers[p]);
      const SIntervalVar* x = members[i].interval;
      if (!(x->lastDomain.startMin < k.hi && k.lo < x->lastDomain.endMax)) continue;
      const SEnergyRange e = memberEnergy(mixedState(i, true, false, true, false), k.lo, k.hi);
      k.sumMin += e.lo;
      k.sumMax += e.hi;
    }
    k.result->setMin(sbucket::clamp(k.sumMin));
    k.result->setMax(sbucket::clamp(k.sumMax));
  }
  // Lists per bucket the members that filtering walks. restore() does not rebuild these lists,
  // which is why the saved domain counts in the reach below.
  reachingMembers.assign(buckets.size(), {});
  for (Member* m : activeMembers) {
    // The buckets wholly before the interval's reach never see it.
    const std::int64_t reach = m->interval->lastDomain.startMin;
    // Only the leading run of buckets that end before the reach is skipped. An interval that can
    // start at 10 passes windows [0, 5) and [5, 10) and gets index 2.
    std::uint32_t first = 0;
    while (first < buckets.size() && buckets[first].hi <= reach) ++first;
    m->firstBucket = first;
    // The widest of the domains the interval may come back to.
    const SIntervalVar* x = m->interval;
    const std::int64_t from = std::min({x->domain.startMin, x->lastDomain.startMin, x->savedDomain.startMin});
    const std::int64_t to = std::max({x->domain.endMax, x->lastDomain.endMax, x->savedDomain.endMax});
    for (std::size_t b = 0; b < buckets.size() && buckets[b].lo < to; ++b) {
      if (from < buckets[b].hi) reachingMembers[b].push_back(indexOf(m));
    }
  }
  // Filtering comes after the sums of all buckets and the lists are complete, because narrowing
  // one member can affect several buckets.
  for (std::uint32_t b = 0; b < buckets.size(); ++b) {
    filterFromMin(b);
    filterFromMax(b);
  }
}

// Only the buckets some change reached are filtered again: the others see
// the same sums, result and members as at their last run.
void SBucketEnergyExpr::delayedPropagation() {
  for (std::uint32_t b = 0; b < buckets.size(); ++b) {
    if (model->conflict != nullptr) return;
    if (dirty[b] == 0) continue;
    // The mark is cleared before filtering, so that one set as a consequence of the narrowing
    // stays for a later pass.
    dirty[b] = 0;
    filterFromMin(b);
    filterFromMax(b);
  }
}

// Filters at once from the side of the result that moved, and also marks the bucket so that the
// delayed pass examines both sides.
void SBucketEnergyExpr::propagateResultRange(unsigned b) {
  SIntegerVar* e = buckets[b].result;
  dirty[b] = 1;
  model->scheduleDelayed(this);
  if (e->minChanged()) filterFromMin(b);
  if (e->maxChanged()) filterFromMax(b);
}

// Asks each member for the part of the result's minimum that the others cannot supply. The minimum
// is the demand r, and sumMax is what all members together can give.
void SBucketEnergyExpr::filterFromMin(std::uint32_t b) {
  Bucket& k = buckets[b];
  // An infinite bound asks nothing, however large the sums are.
  if (k.result->getMin() == kSMinusInf || reachingMembers.size() != buckets.size()) return;
  const sbucket::i128 r = k.result->getMin();
  // If the surplus sumMax - r is at least the widest member range, no member is asked for more
  // than its own minimum. With sumMax 20, r 14 and a widest range of 6, nothing can be narrowed.
  if (k.sumMax - k.maxSlack >= r) return;
  // Both filters share this width, because the same ranges limit what either side can remove. It
  // is measured afresh over the members walked.
  k.maxSlack = sbucket::kSlackNone;
  // A member that cannot reach the bucket has energy 0 there and nothing
  // to give: only the reaching ones are walked.
  for (const std::uint32_t i : reachingMembers[b]) {
    if (model->conflict != nullptr) return;
    if (members[i].interval->isAbsent() || members[i].height->isAbsent()) continue;
    const SEnergyRange e = memberEnergy(currentState(i), k.lo, k.hi);
    if (e.empty()) continue;
    k.maxSlack = std::max(k.maxSlack, e.hi - e.lo);
    // With sumMax 20, r 16 and a member range [2, 9], the others give at most 11, so this one must
    // give 9 + (16 - 20) = 5. If sumMax still counts an older, wider range of the member, the
    // demand only gets weaker.
    pushMinEnergy(i, k, e.hi + (r - k.sumMax));
  }
}

// The mirror of filterFromMin: each member may use its own minimum plus the room that sumMin
// leaves under the result's maximum. With sumMin 8, maximum 12 and a range [3, 9], the member is
// held to 3 + 4 = 7.
void SBucketEnergyExpr::filterFromMax(std::uint32_t b) {
  Bucket& k = buckets[b];
  if (k.result->getMax() == kSPlusInf || reachingMembers.size() != buckets.size()) return;
  const sbucket::i128 r = k.result->getMax();
  if (k.sumMin + k.maxSlack <= r || activeMembers.empty()) return;
  k.maxSlack = sbucket::kSlackNone;
  for (const std::uint32_t i : reachingMembers[b]) {
    if (model->conflict != nullptr) return;
    if (members[i].interval->isAbsent() || members[i].height->isAbsent()) continue;
    const SEnergyRange e = memberEnergy(currentState(i), k.lo, k.hi);
    if (e.empty()) continue;
    k.maxSlack = std::max(k.maxSlack, e.hi - e.lo);
    pushMaxEnergy(i, k, e.lo + (r - k.sumMin));
  }
}

namespace sbucket {

// The interval cannot reach the window although its energy there must not
// be 0: it is made to overlap it by at least 1, which its domain refuses.
inline void forceSomeOverlap(SIntervalVar* x, std::int64_t lo, std::int64_t hi) {
  // No overlap exists with such a window, so two contradictory presence demands are posted instead
  // of bounds.
  if (SBucketEnergyExpr::degenerateWindow(lo, hi)) {
    x->setPresent();
    x->setAbsent();
    return;
  }
  x->setEndMin(add(lo, 1));
  x->setStartMax(sub(hi, 1));
  x->setLengthMin(1);
  x->setPresent();
}

}  // namespace sbucket

// Narrows interval and height so that their energy in the window is at least q. A positive q rules
// out absence, which gives 0; a q of 0 or less only limits how negative the energy may get.
void SBucketEnergyExpr::pushMinEnergy(std::uint32_t i, const Bucket& w, __int128 q) {
  using namespace sbucket;
  SIntervalVar* x = members[i].interval;
  SIntegerVar* y = members[i].height;
  if (q > 0) {
    y->setPresent();
    x->setPresent();
  }
  if (x->isAbsent() || y->isAbsent()) return;
  const std::int64_t ov = degenerateWindow(w.lo, w.hi) ? 0 : maxOverlap(x->domain, x->domain, w.lo, w.hi);
  const std::int64_t ymax = y->getMax();
  if (q > 0) {
    // A height that cannot exceed 0 gives no positive energy, so the demand contradicts its
    // maximum.
    if (ymax <= 0) {
      y->setMin(1);
      return;
    }
    if (ov == 0) {
      forceSomeOverlap(x, w.lo, w.hi);
      return;
    }
    // Each factor must make up for the other at its largest. For q 5, ymax 2 and a longest overlap
    // of 4, the overlap must be at least 3 and the height at least 2; rounding down would admit
    // pairs that fall short.
    mustOverlapAtLeast(x, w.lo, w.hi, clamp(ceilDiv(q, ymax)));
    y->setMin(clamp(ceilDiv(q, ov)));
    return;
  }
  // Without overlap the energy is 0, which already meets a q of 0 or less.
  if (ov == 0) return;
  const std::int64_t m = minOverlap(x->domain, x->domain, w.lo, w.hi);
  // Here q is at most 0 and m positive, so truncation rounds up as a lower bound needs: -7 / 2
  // gives -3, and a height of -4 would give -8.
  if (m > 0) y->setMin(clamp(q / m));
  // With a surely negative height, more overlap means less energy: for q -7 and ymax -2 the
  // overlap is at most 3. The height must be present, since an absent one costs nothing.
  if (ymax < 0 && y->isPresent()) mustOverlapAtMost(x, w.lo, w.hi, clamp(q / ymax));
}

// The mirror of pushMinEnergy, holding the energy to at most q. A negative q forces both parts
// present and needs a negative height.
void SBucketEnergyExpr::pushMaxEnergy(std::uint32_t i, const Bucket& w, __int128 q) {
  using namespace sbucket;
  SIntervalVar* x = members[i].interval;
  SIntegerVar* y = members[i].height;
  if (q < 0) {
    y->setPresent();
    x->setPresent();
  }
  if (x->isAbsent() || y->isAbsent()) return;
  const std::int64_t ov = degenerateWindow(w.lo, w.hi) ? 0 : maxOverlap(x->domain, x->domain, w.lo, w.hi);
  const std::int64_t ymin = y->getMin();
  if (q < 0) {
    if (ymin >= 0) {
      y->setMax(-1);
      return;
    }
    if (ov == 0) {
      forceSomeOverlap(x, w.lo, w.hi);
      return;
    }
    // Both numbers are negative, so the quotient is a positive length, rounded up: q -7 with ymin
    // -2 needs an overlap of 4. With a longest overlap of 4, the height is then at most -2, the
    // floor of -7 / 4.
    mustOverlapAtLeast(x, w.lo, w.hi, clamp(ceilDiv(q, ymin)));
    y->setMax(clamp(floorDiv(q, ov)));
    return;
  }
  if (ov == 0) return;
  const std::int64_t m = minOverlap(x->domain, x->domain, w.lo, w.hi);
  // q is not negative here, so truncation is the floor: q 7 with a sure overlap of 2 holds the
  // height to 3.
  if (m > 0) y->setMax(clamp(q / m));
  if (ymin > 0 && y->isPresent()) mustOverlapAtMost(x, w.lo, w.hi, clamp(q / ymin));
}

// The overlap is the least of end - lo, hi - start, the length and the window's width, so it
// reaches a exactly when all four do. For window [10, 20) and a 4: end at least 14, start at most
// 16, length at least 4.
void SBucketEnergyExpr::mustOverlapAtLeast(SIntervalVar* x, std::int64_t lo, std::int64_t hi, std::int64_t a) {
  using namespace sbucket;
  if (x->isAbsent() || a == 0) return;
  // A demand beyond the window's width cannot be met by any placement, so contradictory presence
  // demands are posted.
  if (a < 0 || a > width(lo, hi)) {
    x->setPresent();
    x->setAbsent();
    return;
  }
  x->setEndMin(add(lo, a));
  x->setStartMax(sub(hi, a));
  x->setLengthMin(a);
  x->setPresent();
}

// Holds the overlap to at most a. An optional interval that cannot comply is made absent, since
// absence overlaps nothing.
void SBucketEnergyExpr::mustOverlapAtMost(SIntervalVar* x, std::int64_t lo, std::int64_t hi, std::int64_t a) {
  using namespace sbucket;
  if (x->isAbsent() || a >= width(lo, hi)) return;
  if (a < 0) {
    x->setAbsent();
    x->setPresent();
    return;
  }
  // A copy, because the setters below narrow the live domain while the later conditions need the
  // bounds as they were on entry.
  const SIntervalDomain d = x->domain;
  // The part the interval covers wherever it goes.
  if (d.startMax <= d.endMin) {
    const std::int64_t from = std::max(d.startMax, lo);
    const std::int64_t to = std::min(d.endMin, hi);
    // With window [10, 20), startMax 11 and endMin 18, the interval always covers [11, 18); a
    // limit of 5 is then out of reach.
    if (from <= to && sub(to, from) > a) {
      x->setAbsent();
      return;
    }
  }
  if (d.startMin > d.endMax) {
    x->setLengthMax(a);
    return;
  }
  // The interval always lies inside the window, so its length is its overlap.
  if (!degenerateWindow(lo, hi) && lo <= d.startMin && d.endMax <= hi) {
    x->setLengthMax(a);
    return;
  }
  // An end past lo + a forbids early starts. For window [10, 20), a 3 and endMin 15: with
  // lengthMin 5 the interval must stick out on the right and start at 17 or later, while with
  // lengthMin 2 it may lie inside, and 15 - 3 = 12 is the bound.
  if (add(lo, a) < d.endMin) {
    const std::int64_t m = d.endMin >= hi ? hi : (a < d.lengthMin ? hi : d.endMin);
    x->setStartMin(sub(m, a));
  }
  // The same reasoning from the other end: a start before hi - a forbids late ends.
  if (d.startMax < sub(hi, a)) {
    const std::int64_t o = d.startMax <= lo ? lo : (a < d.lengthMin ? lo : d.startMax);
    x->setEndMax(add(o, a));
  }
  // The interval can stick out on one side only, as covering both ends would cover the whole
  // window; hence the larger excess and not their sum. With window [10, 20), startMin 4, endMax 22
  // and a 3, the length is at most 3 + 6 = 9.
  x->setLengthMax(add(a, std::max({sub(lo, d.startMin), sub(d.endMax, hi), std::int64_t{0}})));
}

// --- save and restore ---------------------------------------------------------

void SBucketEnergyExpr::save() {
  savedActiveMembers.assign(activeMembers.begin(), activeMembers.end());
  for (Member& m : members) m.savedFirstBucket = m.firstBucket;
  for (Bucket& k : buckets) {
    k.savedSumMin = k.sumMin;
    k.savedSumMax = k.sumMax;
    k.savedMaxSlack = k.maxSlack;
  }
  // The lazy sums are relative to this save, so they are rebuilt from the state being saved.
  recomputeLazySums();
}

void SBucketEnergyExpr::restore() {
  // The saved state is a fix-point: nothing waits for filtering.
  std::fill(dirty.begin(), dirty.end(), std::uint8_t{0});
  activeMembers.assign(savedActiveMembers.begin(), savedActiveMembers.end());
  for (Member& m : members) m.firstBucket = m.savedFirstBucket;
  for (Bucket& k : buckets) {
    k.sumMin = k.savedSumMin;
    k.sumMax = k.savedSumMax;
    k.maxSlack = k.savedMaxSlack;
    k.openMin = k.savedOpenMin;
    k.openMax = k.savedOpenMax;
    k.fixedSum = k.savedFixedSum;
  }
}

// --- lazy mode ------------------------------------------------------------------

void SBucketEnergyExpr::recomputeLazySums() {
  for (Bucket& k : buckets) {
    k.openMin = 0;
    k.openMax = 0;
    k.fixedSum = 0;
  }
  for (const Member* m : activeMembers) {
    const std::uint32_t i = indexOf(m);
    const SBucketMemberState s = currentState(i);
    const bool fixed = m->interval->isFixed() && m->height->isFixed();
    for (Bucket& k : buckets) {
      const SEnergyRange e = memberEnergy(s, k.lo, k.hi);
      if (e.empty() || sbucket::isZero(e)) continue;
      // A fixed member's energy is a single value, so it is kept once in fixedSum instead of in
      // both open sums.
      if (fixed) {
        k.fixedSum += e.lo;
      } else {
        k.openMin += e.lo;
        k.openMax += e.hi;
      }
    }
  }
  for (Bucket& k : buckets) {
    k.savedOpenMin = k.openMin;
    k.savedOpenMax = k.openMax;
    k.savedFixedSum = k.fixedSum;
  }
}

// Moves a member that became fixed from the open sums to the fixed one. With open sums [10, 30], a
// saved range of [2, 9] and a final energy of 5, they become [8, 21] plus 5, and the result
// tightens to [13, 26]. It must run once per member between restores, as the subtraction does not
// notice a repeat.
void SBucketEnergyExpr::fixMember(std::uint32_t i) {
  SIntervalVar* x = members[i].interval;
  SIntegerVar* y = members[i].height;
  if (!x->isFixed() || !y->isFixed()) return;
  // A member fixed at the save is already in the fixed sums.
  if (sbucket::savedFixed(x) && sbucket::savedFixed(y)) return;
  const SBucketMemberState before = savedState(i);
  const SBucketMemberState now = currentState(i);
  // An absent member leaves the open sums but adds nothing to the fixed one.
  const bool gone = x->isAbsent() || y->isAbsent();
  for (Bucket& k : buckets) {
    const SEnergyRange old = memberEnergy(before, k.lo, k.hi);
    if (old.empty() || sbucket::isZero(old)) continue;
    k.openMax -= old.hi;
    k.openMin -= old.lo;
    if (!gone) {
      const SEnergyRange e = memberEnergy(now, k.lo, k.hi);
      if (!e.empty()) k.fixedSum += e.lo;
    }
    k.result->setMin(sbucket::clamp(k.openMin + k.fixedSum));
    k.result->setMax(sbucket::clamp(k.openMax + k.fixedSum));
  }
}

// The push listeners keep the lazy sums; in normal mode the running sums
// are exact and the lazy ones are rebuilt at the next save.
void SBucketEnergyExpr::pushMemberX(unsigned i) {
  if (!model->isLazyMode()) return;
  // The height must have been fixed at its last notification, not just now; otherwise its own
  // listener is left to make the move, so that it is not made twice.
  if (members[i].interval->isFixed() && members[i].height->wasFixed()) fixMember(i);
}

// The counterpart of pushMemberX: the height moves the member only when the interval was already
// settled at its last notification and the height itself has changed.
void SBucketEnergyExpr::pushMemberY(unsigned i) {
  if (!model->isLazyMode()) return;
  const SIntegerVar* y = members[i].height;
  const bool changed = y->presenceChanged() || y->minChanged() || y->maxChanged();
  if (sbucket::lastFixed(members[i].interval) && y->isFixed() && changed) fixMember(i);
}

void SBucketEnergyExpr::pushMemberXY(unsigned i) {
  if (!model->isLazyMode()) return;
  if (members[i].interval->isFixed() && members[i].height->isFixed()) fixMember(i);
}

// Passes the request on to whoever can still narrow the result, but only when the model pulls
// before it decides.
bool SBucketEnergyExpr::pullResult(unsigned b) {
  if (!model->isPullFirst()) return false;
  return buckets[b].result->propagateLazyListeners();
}

// Places the interval at s with its least length, or stretches it to endMin when that ends too
// early. For s 5, lengthMin 3, lengthMax 8 and endMin 12, the end 8 is too early and length 7 is
// allowed, giving [5, 12). An empty window means no such placement.
SBucketEnergyExpr::Window SBucketEnergyExpr::earliestWindow(const SIntervalVar* x, std::int64_t s) const {
  const SIntervalDomain& d = x->domain;
  const std::int64_t e = sbucket::add(s, d.lengthMin);
  if (d.endMin <= e && e <= d.endMax) return {s, e};
  const std::int64_t l = sbucket::sub(d.endMin, s);
  if (d.lengthMin <= l && l <= d.lengthMax) return {s, d.endMin};
  return {};
}

// Finds the heights with which the given overlap keeps the bucket inside its result's range. The
// overlap must not be 0, and the member must still be counted in the open sums, since its saved
// energy is taken out of them.
void SBucketEnergyExpr::lazyHeightRange(std::uint32_t i, std::int64_t overlap, std::uint32_t b, std::int64_t& lo,
                                        std::int64_t& hi) const {
  using namespace sbucket;
  const Bucket& k = buckets[b];
  const SEnergyRange own = memberEnergy(savedState(i), k.lo, k.hi);
  // With result [14, 20], fixedSum 6, open sums [5, 12] and an own range of [2, 8], the other open
  // members give 3 to 4. This one may then give 4 to 11, and an overlap of 4 allows heights 1 to
  // 2.
  const i128 most = own.lo + k.result->getMax() - k.fixedSum - k.openMin;
  const i128 least = own.hi + k.result->getMin() - k.fixedSum - k.openMax;
  lo = k.result->getMin() == kSMinusInf ? kSMinusInf : clamp(ceilDiv(least, overlap));
  hi = k.result->getMax() == kSPlusInf ? kSPlusInf : clamp(floorDiv(most, overlap));
  if (hi < lo) {
    lo = 1;
    hi = -1;
  }
}

// Tries one placement against the buckets from k0 on, without changing any variable. Status 0
// means all of them accept a common height range, 1 that some bucket refuses, and 2 that it
// refuses but another window, returned with it, is worth trying.
SBucketEnergyExpr::Fit SBucketEnergyExpr::fitWindow(Window w, std::uint32_t i, std::uint32_t k0) const {
  using namespace sbucket;
  const SIntervalVar* x = members[i].interval;
  const SIntegerVar* y = members[i].height;
  std::int64_t rLo = y->getMin();
  std::int64_t rHi = y->getMax();
  std::uint32_t k = k0;
  Window cut;
  std::int64_t aLo = 1, aHi = -1;
  bool failed = false;
  for (; k < buckets.size() && buckets[k].lo < w.end; ++k) {
    const Bucket& bk = buckets[k];
    if (w.empty()) {
      cut = w;
    } else if (!(bk.lo <= bk.hi)) {
      cut = {bk.lo, bk.hi};
    } else {
      cut = {std::max(w.start, bk.lo), std::min(w.end, bk.hi)};
      if (cut.empty()) cut = {};
    }
    const std::int64_t length = cut.empty() ? 0 : sub(cut.end, cut.start);
    // No overlap means no energy, so the bucket leaves the height range as it is.
    if (length == 0) {
      aLo = rLo;
      aHi = rHi;
    } else {
      lazyHeightRange(i, length, k, aLo, aHi);
    }
    if (aHi < aLo || rHi < rLo) {
      rLo = 1;
      rHi = -1;
    } else {
      rLo = std::max(rLo, aLo);
      rHi = std::min(rHi, aHi);
    }
    if (rHi < rLo) {
      failed = true;
      // Stopping here keeps k, cut and the allowed heights of the refusing bucket for the repair
      // below.
      break;
    }
  }
  if (!failed) return {0, w, rLo, rHi};
  const Bucket& bk = buckets[k];
  const SIntervalDomain& d = x->domain;
  // pullMember has already handled heights that can be 0, so they all have one sign and this is
  // the one closest to 0, which takes the least energy per unit of overlap.
  const std::int64_t g = y->getMin() >= 1 ? y->getMin() : y->getMax();
  if (g != 0) {
    const i128 cap = static_cast<i128>(g > 0 ? bk.result->getMax() : bk.result->getMin()) - bk.fixedSum;
    // The overlap that uses up the room left by the fixed members: with a result maximum of 20,
    // fixedSum 6 and height 4, it is 14 / 4 rounded down to 3.
    const std::int64_t dd = std::max<std::int64_t>(0, clamp(floorDiv(cap, g)));
    const std::int64_t c = cut.empty() ? 0 : sub(cut.end, cut.start);
    if (dd != c && dd != 0 && dd <= width(bk.lo, bk.hi)) {
      if (aHi < y->getMin() && k == k0) {
        // Too much energy in the first bucket met: overlap it by dd at its end.
        const std::int64_t s = sub(bk.hi, dd);
        std::int64_t e = add(s, d.lengthMin);
        bool found = d.endMin <= e && e <= d.endMax;
        if (!found) {
          const std::int64_t l = sub(d.endMin, s);
          if (d.lengthMin <= l && l <= d.lengthMax) {
            e = d.endMin;
            found = true;
          }
        }
        // Returning the window just tried would repeat the same failure, so it does not count as a
        // repair.
        if (found && s <= e && !(s == w.start && e == w.end)) return {2, {s, e}, rLo, rHi};
      } else if (y->getMax() < aLo && k + 1 == buckets.size()) {
        // Too little energy in the last bucket: stretch the interval into it.
        const std::int64_t t = add(cut.empty() ? bk.lo : cut.start, dd);
        if (d.lengthMin <= dd && dd <= d.lengthMax && d.endMin <= t && t <= d.endMax && bk.lo <= t && t <= bk.hi) {
          const Window stretched = w.empty() ? Window{t, t} : Window{std::min(w.start, t), std::max(w.end, t)};
          return {2, stretched, rLo, rHi};
        }
      }
    }
  }
  return {1, w, rLo, rHi};
}

// Picks a value for an undecided member: the earliest placement that the buckets accept, with the
// height of largest magnitude that fits there. It returns whether a domain changed.
bool SBucketEnergyExpr::pullMember(unsigned i) {
  SIntervalVar* x = members[i].interval;
  SIntegerVar* y = members[i].height;
  if (x->isAbsent() || y->isAbsent() || (x->isFixed() && y->isFixed())) return false;
  // A height of 0 uses no energy in any bucket, so no placement has to be searched.
  if (y->getMin() <= 0 && 0 <= y->getMax()) return y->setRange(0, 0);
  Window w = earliestWindow(x, x->domain.startMin);
  if (w.empty()) return false;
  const auto n = static_cast<std::uint32_t>(buckets.size());
  std::uint32_t k = std::min(members[i].firstBucket, n);
  while (k < n && !(buckets[k].hi > w.start)) ++k;
  if (model->isPullFirst()) {
    // The results ahead are brought up to date first, because fitWindow measures the room from
    // their bounds.
    for (std::uint32_t b = k; b < n; ++b) buckets[b].result->propagateLazyListeners();
  }
  Fit fit;
  // Each shift moves the window to a placement it has not had, and each
  // failed bucket is passed: a few rounds per bucket end the search.
  const std::uint32_t rounds = 4 * (n + 2);
  bool placed = false;
  for (std::uint32_t round = 0; round < rounds; ++round) {
    fit = fitWindow(w, i, k);
    if (fit.status == 0) {
      placed = true;
      break;
    }
    if (fit.status == 1) {
      // The refusing bucket is given up: the next try starts with the following bucket, or at the
      // end of the last one when none is left.
      ++k;
      w = k < n ? earliestWindow(x, buckets[k].lo) : earliestWindow(x, n > 0 ? buckets[n - 1].hi : w.start);
    } else {
      w = fit.window;
    }
    // No placement is left to try from here, so the interval is given up as absent.
    if (w.empty()) return x->setAbsent();
  }
  if (!placed) return false;
  bool changed = x->setStartMin(w.start);
  // Takes the end farther from 0: heights [2, 5] give 5, heights [-4, -1] give -4.
  const std::int64_t t = (fit.heightLo < 0 && -fit.heightLo > fit.heightHi) ? fit.heightLo : fit.heightHi;
  changed |= y->setRange(t, t);
  return changed;
}

}  // namespace vorlan
