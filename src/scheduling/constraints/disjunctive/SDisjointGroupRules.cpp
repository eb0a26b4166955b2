// The sequence rules of the disjoint-group constraint: those of the plain
// disjunctive constraint, except that two intervals of one group whose
// domains can still be equal may be one batch and are never pushed apart;
// the ordering of two ranked neighbours goes through orderOrIdentical.
#include <algorithm>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// Saturating sum in the engine's value space (infinite operands stay).
static std::int64_t sGroupAdd(std::int64_t a, std::int64_t b) noexcept {
  // An infinite a decides before b is looked at, so plus infinity added to minus infinity gives
  // plus infinity.
  if (a >= kSPlusInf || a <= kSMinusInf) {
    return a >= kSPlusInf ? kSPlusInf : kSMinusInf;
  }
  if (b >= kSPlusInf || b <= kSMinusInf) {
    return b >= kSPlusInf ? kSPlusInf : kSMinusInf;
  }
  std::int64_t r = 0;
  // Both operands are finite here, and a sum overflows only when they have the same sign, so the
  // sign of b tells which end was passed.
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? kSPlusInf : kSMinusInf;
  }
  return std::clamp(r, kSMinusInf, kSPlusInf);
}

// Returns a copy of the candidate block, so a caller can remove candidates from the domain while
// it walks the result.
static std::vector<std::uint32_t> sGroupCandidates(const SListDomain& d) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = d.blocks.blockStart(SListDomain::kCandidates); p < d.blocks.blockEnd(SListDomain::kCandidates);
       ++p) {
    out.push_back(d.elementAt(p));
  }
  return out;
}

// pSmax and pEmin are the bounds of x before the change, and each half runs only for the bound
// that moved. Without transition times, when the end minimum of x grows from 5 to 9, an interval
// with start maximum 7 can no longer start after x and must precede it, so the first step looks at
// start maxima in [5, 8]. Smaller ones had already failed to fit after x at the old bound. The
// half for the start maximum mirrors this.
void SDisjointGroupCt::propagatePairs(std::uint32_t x, std::int64_t pSmax, std::int64_t pEmin) {
  if (!isActive(x)) {
    return;
  }
  refreshStored(x);
  SModel& m = *model;
  const bool withMatrix = matrix != nullptr;
  // The taker accepts a bound from o only if o is present or has to be whenever the taker is. An o
  // that may be left out proves nothing about it.
  auto mayTakeFrom = [this](std::uint32_t taker, std::uint32_t o) {
    return presence[o] == 1 || (presence[taker] != 1 && presenceImplies(taker, o));
  };
  // The entries of index array k whose key lies in [lo, hi], in order.
  auto gather = [this](int k, std::int64_t lo, std::int64_t hi) {
    // The matches are copied out, so the loops below do not walk the index arrays while they
    // change bounds.
    std::vector<std::uint32_t> out;
    const std::vector<std::uint32_t>& a = indexArray(k);
    for (std::uint32_t p = lowerBound(k, lo); p < activeCount && keyOf(k, a[p]) <= hi; ++p) {
      out.push_back(a[p]);
    }
    return out;
  };
  if (pEmin != emin(x)) {
    const std::int64_t lo = plusOutMin(pEmin, x);
    const std::int64_t hi = sGroupAdd(plusOutMax(emin(x), x), -1);
    if (activeCount > 0 && startMax[byStartMax[0]] <= hi) {
      const std::vector<std::uint32_t> found = gather(1, lo, hi);
      std::int64_t bound = smin(x);
      for (std::size_t g = found.size(); g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t o = found[g];
        if (o == x || mayBeIdentical(x, o)) {
          continue;
        }
        // The range was built with the largest transition out of x. By its own, smaller transition
        // o may still fit after x, and then no order is proved.
        if (withMatrix && startMax[o] >= after(emin(x), x, o, true)) {
          continue;
        }
        const std::int64_t u = before(smax(x), o, x, true);
        if (u < endMax[o] && mayBePushedBy(o, x)) {
          intervals[o]->setEndMax(u);
        }
        const std::int64_t v = after(endMin[o], o, x, true);
        if (v > bound && mayTakeFrom(x, o)) {
          bound = v;
        }
      }
      if (m.conflict != nullptr) {
        return;
      }
      // bound starts at smin(x) and collects the strongest push, so x changes once, after the
      // loop. The refresh then lets the steps below work with the new values.
      intervals[x]->setStartMin(bound);
      refreshStored(x);
    }
    if (activeCount > 0 && minusInMax(smax(x), x) < endMin[byEndMin[activeCount - 1]]) {
      const std::vector<std::uint32_t> found = gather(0, lo, hi);
      for (std::size_t g = found.size(); g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t o = found[g];
        // An o that x could still follow is skipped. The others must come after x, so the new end
        // minimum of x pushes their start.
        if (o == x || mayBeIdentical(x, o) || smax(x) >= after(endMin[o], o, x, true)) {
          continue;
        }
        const std::int64_t w = after(emin(x), x, o, true);
        if (startMin[o] < w && mayBePushedBy(o, x)) {
          intervals[o]->setStartMin(w);
        }
      }
      if (m.conflict != nullptr) {
        return;
      }
    }
  }
  if (pSmax != smax(x)) {
    // If the start maximum falls from 20 to 12 without transition times, end minima in [13, 20]
    // belong to intervals that can no longer end before x starts, so they must follow it.
    const std::int64_t lo = sGroupAdd(minusInMax(smax(x), x), 1);
    const std::int64_t hi = minusInMin(pSmax, x);
    if (activeCount > 0 && endMin[byEndMin[activeCount - 1]] >= lo) {
      const std::vector<std::uint32_t> found = gather(2, lo, hi);
      std::int64_t bound = emax(x);
      for (std::size_t g = found.size(); g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t o = found[g];
        if (o == x || mayBeIdentical(x, o)) {
          continue;
        }
        if (withMatrix && before(smax(x), o, x, true) >= endMin[o]) {
          continue;
        }
        const std::int64_t w = after(emin(x), x, o, true);
        if (startMin[o] < w && mayBePushedBy(o, x)) {
          intervals[o]->setStartMin(w);
        }
        const std::int64_t t = before(startMax[o], x, o, true);
        if (t < bound && mayTakeFrom(x, o)) {
          bound = t;
        }
      }
      if (m.conflict != nullptr) {
        return;
      }
      intervals[x]->setEndMax(bound);
      refreshStored(x);
    }
    // The counterpart for intervals that must already precede x: the lowered start maximum of x
    // limits their end. An o that could still start after x is skipped.
    if (activeCount > 0 && startMax[byStartMax[0]] < plusOutMax(emin(x), x)) {
      const std::vector<std::uint32_t> found = gather(3, lo, hi);
      for (std::size_t g = found.size(); g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t o = found[g];
        if (o == x || mayBeIdentical(x, o) || before(startMax[o], x, o, true) >= emin(x)) {
          continue;
        }
        const std::int64_t w = before(smax(x), o, x, true);
        if (w < endMax[o] && mayBePushedBy(o, x)) {
          intervals[o]->setEndMax(w);
        }
      }
    }
  }
  if (m.conflict != nullptr || !isActive(x)) {
    return;
  }
  // Two intervals of one group that can be neither before nor after each
  // other must coincide.
  if (smax(x) < plusOutMax(emin(x), x)) {
    const std::vector<std::uint32_t> found = gather(1, kSMinusInf, emin(x));
    for (std::size_t g = found.size(); g-- > 0 && m.conflict == nullptr;) {
      const std::uint32_t r = found[g];
      if (r == x || groupOf(r) != groupOf(x)) {
        continue;
      }
      if (smax(x) < after(emin(r), r, x, true) && smax(r) < after(emin(x), x, r, true)) {
        // Both domains are copied before either interval is narrowed, so the second restriction
        // uses the values the test was made on.
        const SIntervalDomain dx = domainOf(x);
        const SIntervalDomain dr = domainOf(r);
        if (presence[r] == 1 || (presence[x] != 1 && presenceImplies(x, r))) {
          intervals[x]->restrictRanges(dr);
        }
        if (m.conflict == nullptr && (presence[x] == 1 || (presence[r] != 1 && presenceImplies(r, x)))) {
          intervals[r]->restrictRanges(dx);
        }
      }
    }
  }
}

void SDisjointGroupCt::pruneCandidatesBehindFirst() {
  if (activeCount == 0) {
    return;
  }
  // a has the smallest start maximum of the active intervals. If it is not present, or its start
  // is unbounded, it forces nothing and the method stops without trying the next one.
  const std::uint32_t a = byStartMax[0];
  if (presence[a] != 1 || startMax[a] >= kSPlusInf) {
    return;
  }
  const std::int64_t c = minusInMax(startMax[a], a);
  std::vector<std::uint32_t> found;
  // With a start maximum of 10 for a and no transition times, an interval with end minimum 11
  // cannot finish before a starts. Then a comes earlier, so that interval cannot be next in the
  // list.
  for (std::uint32_t p = lowerBound(2, sGroupAdd(c, 1)); p < activeCount; ++p) {
    found.push_back(byEndMin[p]);
  }
  for (std::size_t g = found.size(); g-- > 0 && model->conflict == nullptr;) {
    const std::uint32_t f = found[g];
    if (f == a || mayBeIdentical(a, f)) {
      continue;
    }
    // c allowed for the largest transition into a, so with a matrix the exact transition from f
    // decides.
    if (matrix == nullptr || before(startMax[a], f, a, true) < endMin[f]) {
      list->removeCandidate(f);
    }
  }
}

// Tests whether i can come next after the last ranked element, and whether the most urgent other
// interval can still follow i. Failing either test removes i from the candidates.
void SDisjointGroupCt::pruneCandidate(std::uint32_t i) {
  const std::uint32_t l = list->domain.last();
  if (l == kSListNoElement || activeCount < 2 || !list->domain.isCandidate(i)) {
    return;
  }
  // The raw transition applies because i would follow l directly. With emin(l) = 10 and smax(i) =
  // 14 the gap is 4, so a transition of 6 skips this block and i is removed.
  if (mayBeIdentical(l, i) || sGroupAdd(smax(i), -emin(l)) >= rawTransition(l, i)) {
    std::uint32_t k = kSListNoElement;
    for (std::uint32_t p = 0; p < activeCount; ++p) {
      const std::uint32_t c = byStartMax[p];
      if (c != i && presence[c] != 0) {
        k = c;
        break;
      }
    }
    if (k == kSListNoElement) {
      return;
    }
    // Other intervals may lie between i and k, so the effective transition is used here. i stays
    // if k can still start late enough or may share its batch.
    if (sGroupAdd(startMax[k], -emin(i)) >= effectiveTransition(i, k) || mayBeIdentical(i, k)) {
      return;
    }
  }
  list->removeCandidate(i);
}

// A candidate either follows l directly or has another interval in front of it, so the weaker of
// these two bounds holds for it. The smallest direct start then bounds all candidates in the
// second loop.
void SDisjointGroupCt::boundCandidates() {
  const std::uint32_t l = list->domain.last();
  if (l == kSListNoElement || activeCount < 2) {
    return;
  }
  std::int64_t b = kSPlusInf;
  const std::vector<std::uint32_t> candidates = sGroupCandidates(list->domain);
  for (const std::uint32_t c : candidates) {
    if (model->conflict != nullptr) {
      return;
    }
    // A candidate that may join the batch of l can start together with l, so it lowers the common
    // bound to smin(l) and gets no bound of its own here.
    if (mayBeIdentical(l, c)) {
      b = std::min(b, smin(l));
      continue;
    }
    const std::int64_t direct = after(emin(l), l, c, false);
    // o has the smallest end minimum apart from c; the check for two active intervals makes the
    // second entry valid. With endMin[o] = 12, inMin(c) = 3 and a direct start of 18, c starts at
    // 15 or later.
    const std::uint32_t o = byEndMin[0] != c ? byEndMin[0] : byEndMin[1];
    intervals[c]->setStartMin(std::min(sGroupAdd(endMin[o], inMin(c)), direct));
    // Each call may scan all active intervals, and it is made per candidate, so the model's limit
    // keeps this step to small active sets.
    if (static_cast<std::int64_t>(model->disjointSPPropagationLimit) >= activeCount) {
      shortestPathBound(l, c);
    }
    b = std::min(b, direct);
  }
  // Whichever candidate comes next starts no earlier than b, and the other candidates come no
  // earlier than that one, so b holds for them too.
  for (const std::uint32_t c : candidates) {
    if (model->conflict != nullptr) {
      return;
    }
    intervals[c]->setStartMin(b);
  }
}

// Compares going from l straight to c with going through one candidate k first. Say the direct
// start is 30. If k can start at 12 with length 5 and has end minimum 15, it ends at 17 or later;
// an effective transition of 4 then lowers the bound for c to 21.
void SDisjointGroupCt::shortestPathBound(std::uint32_t l, std::uint32_t c) {
  std::int64_t a = after(emin(l), l, c, false);
  // The intervals come by increasing end minimum, and one that ends at or after a cannot lead to
  // an earlier start of c, so the scan stops there.
  for (std::uint32_t p = 0; p < activeCount && endMin[byEndMin[p]] < a; ++p) {
    const std::uint32_t k = byEndMin[p];
    if (k == c || !list->domain.isCandidate(k)) {
      continue;
    }
    const std::int64_t from = mayBeIdentical(l, k) ? smin(l) : after(emin(l), l, k, false);
    const std::int64_t f = after(std::max(endMin[k], sGroupAdd(lmin(k), from)), k, c, true);
    a = std::min(a, f);
  }
  intervals[c]->setStartMin(a);
}

// Each newly ranked element is ordered against the one before it and leaves the active set, so the
// index arrays no longer offer it to the pair rules. Afterwards the new tail is ordered against
// every candidate.
void SDisjointGroupCt::rankNewHead(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) {
  SModel& m = *model;
  std::uint32_t q = previous;
  for (const std::uint32_t b : ranked) {
    if (m.conflict != nullptr) {
      return;
    }
    if (q != kSListNoElement) {
      orderOrIdentical(q, b, false);
    }
    if (isActive(b)) {
      removeFromActive(b);
    }
    q = b;
  }
  if (ranked.empty() || m.conflict != nullptr) {
    return;
  }
  const std::uint32_t t = ranked.back();
  for (const std::uint32_t k : sGroupCandidates(list->domain)) {
    if (m.conflict != nullptr) {
      return;
    }
    orderOrIdentical(t, k, true);
    // The candidate's bounds may just have been raised by the tail, so it is tested after that
    // step.
    if (useEffectiveMatrix != 0 && m.conflict == nullptr) {
      pruneCandidate(k);
    }
  }
  if (m.conflict != nullptr) {
    return;
  }
  if (!detectNext() && list->orderUserCount > 1) {
    pruneCandidatesBehindFirst();
  }
}

// Does just the neighbour steps of rankNewHead; the active set and the candidates stay as they
// are.
void SDisjointGroupCt::rankNewHeadLazy(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) {
  std::uint32_t q = previous;
  for (const std::uint32_t b : ranked) {
    if (model->conflict != nullptr) {
      return;
    }
    if (q != kSListNoElement) {
      orderOrIdentical(q, b, false);
    }
    q = b;
  }
}

void SDisjointGroupCt::propagateListNext() {
  // The changed chain numbers, and below the elements of each chain, are copied because ordering
  // two intervals may cause further changes while the loops run.
  const std::vector<std::uint32_t> changedChains = list->nextDelta;
  const SListChains& chains = list->domain.chains;
  for (const std::uint32_t c : changedChains) {
    // A recorded chain number can lie beyond the present chains and is then skipped.
    if (c >= chains.chains.size()) {
      continue;
    }
    const std::vector<std::uint32_t> elements = chains.chains[c].elements;
    for (std::size_t p = 0; p + 1 < elements.size(); ++p) {
      if (model->conflict != nullptr) {
        return;
      }
      orderOrIdentical(elements[p], elements[p + 1], false);
    }
  }
}

void SDisjointGroupCt::propagateListUnranked() {
  if (useEffectiveMatrix != 0) {
    boundCandidates();
  }
  const SListDomain& d = list->domain;
  if (model->conflict != nullptr || d.restCount() == 0) {
    return;
  }
  // The rest follows some candidate, possibly as part of its batch.
  auto firstCandidate = [this, &d](const std::vector<std::uint32_t>& byKey) {
    for (std::uint32_t p = 0; p < activeCount; ++p) {
      if (d.isCandidate(byKey[p])) {
        return byKey[p];
      }
    }
    return kNone;
  };
  // b and c may be different candidates. With start minima 3 and 5 and end minima 10 and 7, a rest
  // interval gets start minimum 3 and end minimum 7. Its start is not pushed behind an end,
  // because it may share a candidate's batch.
  const std::uint32_t b = firstCandidate(byStartMin);
  const std::uint32_t c = firstCandidate(byEndMin);
  std::vector<std::uint32_t> rest;
  for (std::uint32_t p = d.blocks.blockStart(SListDomain::kRest); p < d.blocks.blockEnd(SListDomain::kRest); ++p) {
    rest.push_back(d.elementAt(p));
  }
  for (const std::uint32_t r : rest) {
    if (model->conflict != nullptr) {
      return;
    }
    // With no active candidate nothing can come before the rest, so its intervals cannot be placed
    // and become absent.
    if (b == kNone || c == kNone) {
      intervals[r]->setAbsent();
    } else {
      intervals[r]->setStartMin(startMin[b]);
      if (model->conflict == nullptr) {
        intervals[r]->setEndMin(endMin[c]);
      }
    }
  }
}

// Spreads a changed range along the sequence, outward from i. A walk stops at the first pair where
// nothing changes, since the elements beyond see the same neighbour as before.
void SDisjointGroupCt::propagateRange(SIntervalVar* interval, std::uint32_t i) {
  if (interval->isAbsent() || presence[i] == -1 || interval->presenceChanged()) {
    return;
  }
  // The domain before the change; its start maximum and end minimum tell propagatePairs which
  // bounds moved and how far.
  const SIntervalDomain last = interval->lastDomain;
  SModel& m = *model;
  const SListDomain& d = list->domain;
  if (!list->isRanked(i)) {
    if (interval->isPresent() && d.isCandidate(i) && d.headSize() > 0) {
      // Back along the head while each step changes something.
      std::uint32_t next = i;
      for (std::uint32_t p = d.headSize(); p-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t h = d.elementAt(p);
        if (!orderOrIdentical(h, next, true)) {
          break;
        }
        next = h;
      }
    }
    if (m.conflict != nullptr) {
      return;
    }
    const std::int32_t chain = d.chains.chainOf(i);
    if (chain >= 0) {
      const std::vector<std::uint32_t> elements = d.chains.chains[static_cast<std::size_t>(chain)].elements;
      const auto at = std::find(elements.begin(), elements.end(), i);
      const std::size_t pos = static_cast<std::size_t>(at - elements.begin());
      for (std::size_t p = pos; p > 0 && m.conflict == nullptr; --p) {
        if (!orderOrIdentical(elements[p - 1], elements[p], false)) {
          break;
        }
      }
      for (std::size_t p = pos; p + 1 < elements.size() && m.conflict == nullptr; ++p) {
        if (!orderOrIdentical(elements[p], elements[p + 1], false)) {
          break;
        }
      }
    }
    if (m.conflict != nullptr) {
      return;
    }
    // The pair rules run after the head and chain steps, so they start from the bounds those steps
    // have already narrowed.
    propagatePairs(i, last.startMax, last.endMin);
    if (m.conflict != nullptr) {
      return;
    }
    if (useEffectiveMatrix != 0) {
      pruneCandidate(i);
    }
    if (m.conflict == nullptr) {
      detectNext();
    }
    return;
  }
  const std::uint32_t pos = d.position(i);
  for (std::uint32_t p = pos; p > 0 && m.conflict == nullptr; --p) {
    if (!orderOrIdentical(d.elementAt(p - 1), d.elementAt(p), false)) {
      break;
    }
  }
  // Stays true when i is itself the last ranked element, because the loop then has no step to
  // make.
  bool reachedEnd = true;
  for (std::uint32_t p = pos; p + 1 < d.headSize() && m.conflict == nullptr; ++p) {
    if (!orderOrIdentical(d.elementAt(p), d.elementAt(p + 1), false)) {
      reachedEnd = false;
      break;
    }
  }
  if (!reachedEnd || m.conflict != nullptr) {
    return;
  }
  // The candidates depend on the head through its last element, so they are visited only if the
  // change reached it.
  const std::uint32_t t = d.last();
  for (const std::uint32_t k : sGroupCandidates(d)) {
    if (m.conflict != nullptr) {
      return;
    }
    orderOrIdentical(t, k, true);
  }
}

}  // namespace vorlan
