// The minimum and maximum over members that are all present. Written for
// the minimum; the maximum runs the same routines on negated values
// (SSetExtremumSide).
//
// The result's "hi" end (max for the minimum) follows every member's at
// once. The state serves the "lo" end and the single candidate: lowerSupport
// gives the least member min among the members that can still equal the
// result, and watchMember is, among those, the one with the greatest min,
// the first to drop out when the result's max falls. While both still meet
// the result there are at least two candidates, so only their changes can
// call for a new scan.
#include <algorithm>
#include <memory>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"

namespace vorlan {

namespace setextremum {

template <class E>
void recountPres(E& e);

template <class E>
void constructPres(E& e) {
  using S = SSetExtremumSide<E>;
  e.result->setPresent();
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSPlusInf;
  for (SIntegerVar* m : e.members) {
    lo = std::min(lo, S::lo(m));
    hi = std::min(hi, S::hi(m));
  }
  S::setRange(e.result, lo, hi);
}

template <class E>
void recomputePres(E& e) {
  using S = SSetExtremumSide<E>;
  if (e.members.empty()) return;
  SIntegerRangeVar* r = e.result;
  S::far(e) = e.members.back();
  e.watchMember = e.members.front();
  e.singleCandidate = nullptr;
  const std::int64_t rLo = S::lo(r);
  const std::int64_t rHi = S::hi(r);
  std::int64_t lower = kSPlusInf;
  std::int64_t watch = kSMinusInf;
  std::int64_t upper = kSMinusInf;
  int hits = 0;
  SIntegerVar* hit = nullptr;
  for (SIntegerVar* m : e.members) {
    const std::int64_t mLo = S::lo(m);
    const std::int64_t mHi = S::hi(m);
    if (mLo <= rHi && rLo <= mHi) {
      ++hits;
      hit = m;
      upper = std::max(upper, mHi);
    }
    if (mLo <= rHi) {
      if (mLo <= lower) {
        lower = mLo;
        S::far(e) = m;
      }
      if (mLo > watch) {
        watch = mLo;
        e.watchMember = m;
      }
    }
  }
  if (hits == 0) {
    // Every member is present: no member can equal the result.
    r->setAbsent();
    return;
  }
  if (hits == 1) {
    e.singleCandidate = hit;
    S::setHi(r, S::hi(hit));
    S::setHi(hit, S::hi(r));
  }
  S::setRange(r, lower, upper);
}

template <class E>
void attachPres(E& e) {
  SModel& model = *e.model;
  SIntegerRangeVar* r = e.result;
  if (!r->isFixed()) {
    r->addBoundsListener(
        model.addListener(std::make_unique<SListenerV0<E>>(&e, &E::propagateResultRange, "propagateResultRange")));
  }
  for (SIntegerVar* m : e.members) {
    if (m->isFixed()) continue;
    m->addBoundsListener(model.addListener(
        std::make_unique<SListenerV1<E, SIntegerVar*>>(&e, &E::propagateMemberRange, "propagateMemberRange", m)));
  }
  r->addLazyListener(model.addListener(
      std::make_unique<SListenerB0<SIntegerRangeExpr>>(&e, &SIntegerRangeExpr::pullResult, "pullResult")));
  for (SIntegerVar* m : e.members) {
    if (m->isFixed()) continue;
    m->addFixedListener(
        model.addListener(std::make_unique<SListenerV1<E, SIntegerVar*>>(&e, &E::pushMember, "pushMember", m)));
    m->addLazyListener(
        model.addListener(std::make_unique<SListenerB1<E, SIntegerVar*>>(&e, &E::pullMember, "pullMember", m)));
  }
}

template <class E>
void initialPres(E& e) {
  using S = SSetExtremumSide<E>;
  // Members fixed before posting subscribe no fixed listener: count them
  // first, so that the result is fixed once the last open member is. A
  // member this propagation fixes is counted by its own listener.
  recountPres(e);
  for (SIntegerVar* m : e.members) S::setHi(e.result, S::hi(m));
  e.recompute();
  if (!e.members.empty() && e.nbFixedPresent == e.nbCandidates) S::setLo(e.result, S::rel(e.fixedBest));
}

template <class E>
void resultRangePres(E& e) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  if (S::loChanged(r)) {
    const std::int64_t rLo = S::lo(r);
    for (SIntegerVar* m : e.members) S::setLo(m, rLo);
  }
  if (S::hiChanged(r)) {
    if (e.singleCandidate != nullptr) {
      S::setHi(e.singleCandidate, S::hi(r));
    } else if (e.watchMember != nullptr && S::hi(r) < S::lo(e.watchMember)) {
      e.recompute();
    }
  }
}

template <class E>
void memberRangePres(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  if (S::hiChanged(m)) S::setHi(r, S::hi(m));
  if (S::loChanged(m) && ((m == e.watchMember && S::lo(m) > S::hi(r)) || m == S::far(e))) e.recompute();
  if (m == e.singleCandidate) {
    S::setLo(m, S::lo(r));
    S::setHi(m, S::hi(r));
  }
}

template <class E>
void pushPres(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  if (!m->isFixed()) return;
  const std::int64_t v = S::lo(m);
  if (v < S::rel(e.fixedBest)) {
    e.fixedBest = S::real(v);
    S::setHi(e.result, v);
  }
  ++e.nbFixedPresent;
  if (e.nbFixedPresent == e.nbCandidates) S::setLo(e.result, S::rel(e.fixedBest));
}

template <class E>
bool pullPres(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  bool changed = e.pullResult();
  if (!m->isFixed() && e.nbCandidates == e.nbFixedPresent + 1 && S::hi(r) < S::rel(e.fixedBest)) {
    // Every other member is fixed above the result: m gives it.
    changed = S::setHi(m, S::hi(r)) || changed;
  }
  changed = S::setLo(m, S::lo(r)) || changed;
  return changed;
}

// The lazy counters from the members as they are now.
template <class E>
void recountPres(E& e) {
  using S = SSetExtremumSide<E>;
  e.nbCandidates = static_cast<std::uint32_t>(e.members.size());
  e.nbFixedPresent = 0;
  std::int64_t best = kSPlusInf;
  for (SIntegerVar* m : e.members) {
    if (!m->isFixed()) continue;
    ++e.nbFixedPresent;
    best = std::min(best, S::lo(m));
  }
  e.fixedBest = S::real(best);
}

template <class E>
void restorePres(E& e) {
  if (e.model->isLazyMode()) {
    recountPres(e);
  } else {
    e.recompute();
  }
}

}  // namespace setextremum

SIntegerSetMinPresExpr::SIntegerSetMinPresExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMinExpr(model, members), nbCandidates(static_cast<std::uint32_t>(members.size())) {
  setextremum::constructPres(*this);
}

SIntegerSetMaxPresExpr::SIntegerSetMaxPresExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMaxExpr(model, members), nbCandidates(static_cast<std::uint32_t>(members.size())) {
  setextremum::constructPres(*this);
}

void SIntegerSetMinPresExpr::restore() { setextremum::restorePres(*this); }
void SIntegerSetMaxPresExpr::restore() { setextremum::restorePres(*this); }
void SIntegerSetMinPresExpr::attach() { setextremum::attachPres(*this); }
void SIntegerSetMaxPresExpr::attach() { setextremum::attachPres(*this); }
void SIntegerSetMinPresExpr::initialPropagation() { setextremum::initialPres(*this); }
void SIntegerSetMaxPresExpr::initialPropagation() { setextremum::initialPres(*this); }
void SIntegerSetMinPresExpr::recompute() { setextremum::recomputePres(*this); }
void SIntegerSetMaxPresExpr::recompute() { setextremum::recomputePres(*this); }
void SIntegerSetMinPresExpr::propagateResultRange() { setextremum::resultRangePres(*this); }
void SIntegerSetMaxPresExpr::propagateResultRange() { setextremum::resultRangePres(*this); }
void SIntegerSetMinPresExpr::propagateMemberRange(SIntegerVar* m) { setextremum::memberRangePres(*this, m); }
void SIntegerSetMaxPresExpr::propagateMemberRange(SIntegerVar* m) { setextremum::memberRangePres(*this, m); }
void SIntegerSetMinPresExpr::pushMember(SIntegerVar* m) { setextremum::pushPres(*this, m); }
void SIntegerSetMaxPresExpr::pushMember(SIntegerVar* m) { setextremum::pushPres(*this, m); }
bool SIntegerSetMinPresExpr::pullMember(SIntegerVar* m) { return setextremum::pullPres(*this, m); }
bool SIntegerSetMaxPresExpr::pullMember(SIntegerVar* m) { return setextremum::pullPres(*this, m); }

}  // namespace vorlan
