/*
 * Holds the deductions for one pair: first ends at least delayFirstSecond before second starts, or
 * second ends at least delaySecondFirst before first starts. An order variable, when there is one,
 * is 1 if one of these holds and 0 if the intervals overlap. isUseful tells whether the pair can
 * still matter and stores which presence implies the other; propagate reads those flags before it
 * writes a bound. propagate settles presence and the order variable first, then narrows for
 * overlap or for disjointness.
 */
#include "scheduling/constraints/disjunctive/SDisjNetPair.h"

#include <algorithm>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// Bound arithmetic of the pair rules. A bound of +-oo stays infinite
// whatever delay is added to it (it means "no bound", and a delay must not
// turn it into a finite one); finite sums saturate at the infinities.
inline std::int64_t sDisjShift(std::int64_t bound, std::int64_t delta) noexcept {
  if (bound == kIntPlusInfinity || bound == kIntMinusInfinity || bound == kIntUndefined) return bound;
  return addInt64Saturated(bound, delta);
}

inline std::int64_t sDisjNegate(std::int64_t v) noexcept {
  if (v == kIntUndefined) return kIntUndefined;
  return -v;  // -(+oo) is -oo and back, since -oo is -INT64_MAX
}

// Upper bound of x - y for x <= upper and y >= lower; +oo when either bound
// is open.
inline std::int64_t sDisjUpperDifference(std::int64_t upper, std::int64_t lower) noexcept {
  // An open bound leaves the difference open. With finite bounds, x <= 20 and y >= 5 give x - y <=
  // 15.
  if (upper == kIntPlusInfinity || lower == kIntMinusInfinity) return kIntPlusInfinity;
  return addInt64Saturated(upper, sDisjNegate(lower));
}

bool SDisjNetPair::isUseful() {
  const SIntervalDomain& f = first->domain;
  const SIntervalDomain& s = second->domain;
  if (f.absent != 0 || s.absent != 0) return false;
  const bool bothPresent = f.present != 0 && s.present != 0;
  const bool orderPresent = orderVar != nullptr && orderVar->isPresent() && bothPresent;
  // Only here is disjointness imposed for certain. While the order variable is open the pair must
  // stay, even if the bounds settle the order, because propagate still has to set the variable.
  // Example: first ends by 10, the delay is 2 and second starts from 12, so 12 <= 12 holds and the
  // pair is dropped.
  if (orderVar == nullptr || (orderPresent && orderVar->getMin() >= 1)) {
    // One order holds already: nothing left to decide.
    if (sDisjShift(f.endMax, delayFirstSecond) <= s.startMin) return false;
    if (sDisjShift(s.endMax, delaySecondFirst) <= f.startMin) return false;
  }
  if (orderPresent && orderVar->getMax() <= 0) {
    // Overlap is required and neither order is possible any more, so the requirement is already
    // met.
    if (sDisjShift(f.endMin, delayFirstSecond) > s.startMax &&
        sDisjShift(s.endMin, delaySecondFirst) > f.startMax) {
      return false;
    }
  }
  const SLogNetNode* nf = first->logNode;
  const SLogNetNode* ns = second->logNode;
  if (nf == nullptr || ns == nullptr || nf->positive == nullptr || ns->positive == nullptr) return true;
  const Sat2& graph = first->model->logNet->graph;
  implicationFlags = 0;
  if (graph.implies(nf->positive, ns->positive)) implicationFlags |= kFirstImpliesSecond;
  if (graph.implies(ns->positive, nf->positive)) implicationFlags |= kSecondImpliesFirst;
  // Two intervals that exclude each other cannot clash, so an unreified pair is dropped. A reified
  // one stays, since its order variable must still be made absent.
  if (orderVar == nullptr) return !graph.implies(nf->positive, ns->negative);
  return true;
}

void SDisjNetPair::propagate() {
  SIntervalVar& f = *first;
  SIntervalVar& s = *second;
  const SModel& model = *f.model;
  const std::int64_t d12 = delayFirstSecond;
  const std::int64_t d21 = delaySecondFirst;
  const bool shortRule = (options & kShortLengthRule) != 0;
  SIntegerVar* x = orderVar;
  if (x != nullptr) {
    // The order variable exists exactly when both intervals do.
    if (f.isAbsent() || s.isAbsent()) x->setAbsent();
    if (f.isPresent() && s.isPresent()) x->setPresent();
    if (model.conflict != nullptr) return;
    // The variable is absent when at least one interval is, so a present interval forces the other
    // out. With neither known present there is nothing to deduce yet.
    if (x->isAbsent()) {
      if (f.isPresent()) s.setAbsent();
      if (s.isPresent()) f.setAbsent();
      return;
    }
    if (x->isPresent()) {
      f.setPresent();
      s.setPresent();
      if (model.conflict != nullptr) return;
    }
    const SIntervalDomain& fd = f.domain;
    const SIntervalDomain& sd = s.domain;
    if (sDisjShift(fd.endMin, d12) > sd.startMax && sDisjShift(sd.endMin, d21) > fd.startMax) x->setMax(0);
    if (sDisjShift(fd.endMax, d12) <= sd.startMin || sDisjShift(sd.endMax, d21) <= fd.startMin) x->setMin(1);
    // Overlap means first's end + d12 is at least second's start + 1, and likewise the other way
    // round. Adding the two gives lengths plus delays of at least 2, so a maximum sum of 1 rules
    // overlap out.
    if (shortRule && sDisjShift(sDisjShift(sDisjShift(sd.lengthMax, fd.lengthMax), d21), d12) <= 1) x->setMin(1);
    if (model.conflict != nullptr) return;
    if (x->getMin() < 1) {
      if (x->getMax() > 0) return;  // order still open: nothing to narrow
      // The two intervals overlap.
      const bool narrowFirst = (implicationFlags & kFirstImpliesSecond) != 0 || s.isPresent();
      const bool narrowSecond = (implicationFlags & kSecondImpliesFirst) != 0 || f.isPresent();
      if (narrowFirst) {
        // Overlap needs first's end + d12 to exceed second's start: with a start min of 10 and d12
        // = 2, the end min becomes 9, as 9 + 2 > 10. The length bound is the same sum of at least
        // 2, solved for first: against a zero-length second without delays, first needs length 2.
        f.setEndMin(sDisjShift(sDisjShift(s.domain.startMin, sDisjNegate(d12)), 1));
        f.setStartMax(sDisjShift(sDisjShift(s.domain.endMax, d21), -1));
        if (shortRule) f.setLengthMin(sDisjShift(sDisjShift(sDisjShift(sDisjNegate(s.domain.lengthMax), 2),
                                                            sDisjNegate(d21)), sDisjNegate(d12)));
        if (model.conflict != nullptr) return;
      }
      if (narrowSecond) {
        s.setEndMin(sDisjShift(sDisjShift(f.domain.startMin, sDisjNegate(d21)), 1));
        s.setStartMax(sDisjShift(sDisjShift(f.domain.endMax, d12), -1));
        if (shortRule) s.setLengthMin(sDisjShift(sDisjShift(sDisjShift(sDisjNegate(f.domain.lengthMax), 2),
                                                            sDisjNegate(d21)), sDisjNegate(d12)));
      }
      return;
    }
  }
  // The two intervals must not overlap.
  if (f.isAbsent() || s.isAbsent()) return;
  const bool narrowFirst = (implicationFlags & kFirstImpliesSecond) != 0 || s.isPresent();
  const bool narrowSecond = (implicationFlags & kSecondImpliesFirst) != 0 || f.isPresent();
  const SIntervalDomain& fd = f.domain;
  const SIntervalDomain& sd = s.domain;
  // Example: second ends at 9 at the earliest and first starts by 6, so first must come first.
  // With second's start max 15 and d12 = 2, first must end by 13. If neither order fits, this
  // branch still runs, and the bound it writes crosses the opposite one, which exposes the
  // failure.
  if (sDisjShift(sd.endMin, d21) > fd.startMax) {
    // second cannot come first
    if (narrowFirst) f.setEndMax(sDisjShift(sd.startMax, sDisjNegate(d12)));
    if (narrowSecond) s.setStartMin(sDisjShift(fd.endMin, d12));
  } else if (sDisjShift(fd.endMin, d12) > sd.startMax) {
    // first cannot come first
    if (narrowFirst) f.setStartMin(sDisjShift(sd.endMin, d21));
    if (narrowSecond) s.setEndMax(sDisjShift(fd.startMax, sDisjNegate(d21)));
  }
  if (model.conflict != nullptr || f.isAbsent() || s.isAbsent()) return;
  if ((options & kBoundFirstLength) != 0 && narrowFirst) {
    const std::int64_t before = sDisjShift(sDisjUpperDifference(sd.startMax, fd.startMin), sDisjNegate(d12));
    const std::int64_t after = sDisjShift(sDisjUpperDifference(fd.endMax, sd.endMin), sDisjNegate(d21));
    // The order may still be open, so the looser of the two limits applies. If first lies in 0 to
    // 20 and second has start max 6 and end min 10, without delays, first fits in 6 units before
    // or 10 after, so its length is at most 10.
    f.setLengthMax(std::max(before, after));
    if (model.conflict != nullptr || f.isAbsent()) return;
  }
  if ((options & kBoundSecondLength) != 0 && narrowSecond) {
    const std::int64_t before = sDisjShift(sDisjUpperDifference(fd.startMax, sd.startMin), sDisjNegate(d21));
    const std::int64_t after = sDisjShift(sDisjUpperDifference(sd.endMax, fd.endMin), sDisjNegate(d12));
    s.setLengthMax(std::max(before, after));
  }
}

std::string SDisjNetPair::toString() const {
  std::string text;
  if (orderVar != nullptr) text = orderVar->print(false) + " = ";
  text += "disjoint(" + first->print(false) + ", " + second->print(false);
  // Both delays are printed as soon as one is nonzero, so their positions tell which direction
  // each belongs to.
  if (delayFirstSecond != 0 || delaySecondFirst != 0) {
    text += ", " + std::to_string(delayFirstSecond) + ", " + std::to_string(delaySecondFirst);
  }
  return text + ")";
}

}  // namespace vorlan
