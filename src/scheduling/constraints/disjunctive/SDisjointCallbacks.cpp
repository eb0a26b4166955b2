// The listener callbacks of the disjunctive constraints, the pass over the
// unranked intervals and the lazy-mode checks.
#include <algorithm>

#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// Saturating sum of a length sum and a (possibly negative) change.
static std::int64_t sDisjSumAdd(std::int64_t a, std::int64_t b) noexcept {
  // Plus infinity absorbs any change, even a negative one: a sum that has once saturated stays
  // there instead of dropping to a finite value that no longer matches the lengths behind it.
  if (a >= kSPlusInf || b >= kSPlusInf) return kSPlusInf;
  std::int64_t r = 0;
  // An overflow needs two operands of the same sign, so the sign of b alone tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kSPlusInf : kSMinusInf;
  return std::clamp(r, kSMinusInf, kSPlusInf);
}

// The elements of a block of the list, in position order.
static std::vector<std::uint32_t> sDisjBlockElements(const SListDomain& d, std::uint32_t block) {
  // Built as a copy, so a caller can change intervals inside its loop without depending on block
  // bounds that may move meanwhile.
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = d.blocks.blockStart(block); p < d.blocks.blockEnd(block); ++p) out.push_back(d.elementAt(p));
  return out;
}

// --- list callbacks ------------------------------------------------------------------

void SDisjointBaseCt::propagateListHead() {
  const std::vector<std::uint32_t> ranked = list->headDelta;
  if (ranked.empty()) return;
  const SListDomain& d = list->domain;
  // With the first newly ranked element at position 2, the element at position 1 is the one the
  // new run has to follow. At position 0 there is no predecessor and kSListNoElement is passed on.
  const std::uint32_t first = d.position(ranked.front());
  const std::uint32_t previous = first > 0 ? d.elementAt(first - 1) : kSListNoElement;
  rankNewHead(ranked, previous);
}

void SDisjointBaseCt::propagateListHeadLazy() {
  const std::vector<std::uint32_t> ranked = list->headDelta;
  if (ranked.empty()) return;
  const SListDomain& d = list->domain;
  const std::uint32_t first = d.position(ranked.front());
  const std::uint32_t previous = first > 0 ? d.elementAt(first - 1) : kSListNoElement;
  rankNewHeadLazy(ranked, previous);
}

// Orders each neighbouring pair of a changed chain again, not just the new link: the chain 4, 7, 2
// gives the pairs (4, 7) and (7, 2).
void SDisjointBaseCt::propagateListNext() {
  const std::vector<std::uint32_t> changedChains = list->nextDelta;
  const SListChains& chains = list->domain.chains;
  for (const std::uint32_t c : changedChains) {
    if (c >= chains.chains.size()) continue;
    const std::vector<std::uint32_t> elements = chains.chains[c].elements;
    // Written as p + 1 < size because size - 1 would wrap around for an empty chain.
    for (std::size_t p = 0; p + 1 < elements.size(); ++p) {
      if (model->conflict != nullptr) return;
      orderAdjacent(elements[p], elements[p + 1]);
    }
  }
}

void SDisjointBaseCt::propagateListNextLazy() { propagateListNext(); }

// Carries presence from the list to the intervals; propagatePres does the opposite direction. The
// deltas are copied first, so the loops do not depend on the list's own vectors while intervals
// change.
void SDisjointBaseCt::propagateListPresence() {
  const std::vector<std::uint32_t> required = list->requiredDelta;
  const std::vector<std::uint32_t> excluded = list->excludedDelta;
  for (const std::uint32_t e : required) {
    if (model->conflict != nullptr) return;
    if (e < size()) intervals[e]->setPresent();
  }
  for (const std::uint32_t e : excluded) {
    if (model->conflict != nullptr) return;
    if (e < size()) intervals[e]->setAbsent();
  }
}

void SDisjointBaseCt::propagateListPresenceLazy() { propagateListPresence(); }

// Elements of the rest block cannot be ranked next, so some candidate has to run before each of
// them. The candidate with the smallest endMin therefore gives a lower bound on their start.
void SDisjointBaseCt::propagateListUnranked() {
  if (useEffectiveMatrix != 0) boundCandidates();
  if (model->conflict != nullptr) return;
  const SListDomain& d = list->domain;
  if (d.restCount() != 0) {
    std::uint32_t first = kSListNoElement;
    // byEndMin is ordered by endMin, so the first candidate met has the smallest one and the scan
    // can stop.
    for (std::uint32_t p = 0; p < activeCount; ++p) {
      if (d.isCandidate(byEndMin[p])) {
        first = byEndMin[p];
        break;
      }
    }
    const std::vector<std::uint32_t> rest = sDisjBlockElements(d, SListDomain::kRest);
    for (const std::uint32_t r : rest) {
      if (model->conflict != nullptr) return;
      if (first == kSListNoElement) {
        // With no active candidate left, nothing can be ranked ahead of r, so r can never get a
        // place in the order.
        intervals[r]->setAbsent();
      } else {
        // Example: candidates with endMin 5 and 9 and inMin(r) = 2 give a start of at least 7,
        // whichever candidate goes first.
        intervals[r]->setStartMin(sDisjSumAdd(endMin[first], inMin(r)));
      }
    }
  }
  if (model->conflict != nullptr) return;
  rankZeroLengthFirst();
}

// --- interval callbacks ------------------------------------------------------------------

void SDisjointBaseCt::propagatePres(SIntervalVar* interval, std::uint32_t i) {
  if (interval->isAbsent()) {
    presence[i] = -1;
    removeFromActive(i);
    list->exclude(i);
  } else if (interval->isPresent()) {
    presence[i] = 1;
    list->require(i);
    if (!list->isRanked(i) && isActive(i)) {
      // The two infinities stand where propagateRange passes the previous startMax and endMin. The
      // whole range thus counts as changed, as the interval had no firm effect on the others
      // before it became present.
      propagatePairs(i, kSPlusInf, kSMinusInf);
      // The full minimum length enters the sum once, here; propagateRange later adds only the
      // growth.
      if (energyEnabled != 0) presentLengthSum = sDisjSumAdd(presentLengthSum, interval->domain.lengthMin);
      checkEnergy();
    }
  }
  if (model->conflict != nullptr) return;
  detectNext();
}

void SDisjointBaseCt::propagateRange(SIntervalVar* interval, std::uint32_t i) {
  // A presence change is left to propagatePres, which adds the whole lengthMin of a newly present
  // interval. Adding the growth here as well would count it twice.
  if (interval->isAbsent() || presence[i] == -1 || interval->presenceChanged()) return;
  const SIntervalDomain& now = interval->domain;
  const SIntervalDomain& last = interval->lastDomain;
  const bool startMaxFell = now.startMax < last.startMax;
  const bool endMinRose = now.endMin > last.endMin;
  SModel& m = *model;
  const SListDomain& d = list->domain;
  if (!list->isRanked(i)) {
    if (interval->isPresent()) {
      const std::uint32_t h = d.last();
      if (d.isCandidate(i) && startMaxFell && h != kSListNoElement) {
        // A present candidate must start after the last ranked element h, so a lower startMax of i
        // pulls the end of h down. Only when that bound moves does the change travel on towards
        // the front of the head.
        if (intervals[h]->setEndMax(before(smax(i), h, i, true))) walkHeadBackward(h);
      }
      if (now.lengthMin > last.lengthMin && energyEnabled != 0 && isActive(i)) {
        // Only the difference is added: a minimum length rising from 4 to 6 adds 2, since the 4 is
        // already in the sum.
        presentLengthSum = sDisjSumAdd(presentLengthSum, now.lengthMin - last.lengthMin);
      }
    }
    if (m.conflict != nullptr) return;
    // Inside a chain, a lower latest start limits the predecessors and a higher earliest end
    // limits the successors, hence the two directions.
    if (d.chains.chainOf(i) >= 0) {
      if (startMaxFell) walkChainBackward(i);
      if (endMinRose) walkChainForward(i);
    }
    if (m.conflict != nullptr) return;
    propagatePairs(i, last.startMax, last.endMin);
    if (m.conflict != nullptr) return;
    if (useEffectiveMatrix != 0) pruneCandidate(i);
    if (m.conflict != nullptr) return;
    checkEnergy();
    if (m.conflict != nullptr) return;
    detectNext();
  } else {
    // A ranked interval has fixed neighbours, so the head walks replace the pair comparisons.
    if (startMaxFell) walkHeadBackward(i);
    if (m.conflict != nullptr) return;
    if (endMinRose && walkHeadForward(i)) {
      // When the forward walk returns true, the last ranked element bounds the candidates too, as
      // each of them would come after it.
      const std::uint32_t t = d.last();
      const std::vector<std::uint32_t> candidates = sDisjBlockElements(d, SListDomain::kCandidates);
      for (const std::uint32_t k : candidates) {
        if (m.conflict != nullptr) return;
        intervals[k]->setStartMin(after(emin(t), t, k, true));
      }
    }
  }
  if (m.conflict != nullptr) return;
  wakePropagators();
}

// --- first propagation ----------------------------------------------------------------------

void SDisjointBaseCt::propagateUnranked() {
  SModel& m = *model;
  for (std::uint32_t i = 0; i < size(); ++i) {
    if (m.conflict != nullptr) return;
    if (list->isRanked(i)) continue;
    SIntervalVar* v = intervals[i];
    // Presence is matched in both directions, list to interval first and then interval to list, so
    // both sides agree before any bounds are compared.
    if (list->domain.isRequired(i)) v->setPresent();
    if (list->domain.isExcluded(i)) v->setAbsent();
    if (m.conflict != nullptr) return;
    if (v->isPresent()) list->require(i);
    if (v->isAbsent()) {
      list->exclude(i);
      continue;
    }
    // An interval that may have zero length is only noted here. The rule of ranking such intervals
    // first needs an order with fewer than two users and no distance that the interval could
    // cause.
    if (lmin(i) == 0) {
      if (list->orderUserCount < 2) {
        if (useEffectiveMatrix == 0 && (matrix == nullptr || outMin(i) == 0)) zeroLengthFirst = 1;
      } else {
        zeroLengthInSharedList = 1;
      }
    }
    // Also guards the reads of byStartMax[0] and byEndMin[activeCount - 1] below.
    if (!isActive(i) || activeCount == 0) continue;
    // A cheap test against the two extreme intervals decides if the pair pass is worth running.
    // With zero distances, emin(i) = 6 and a smallest startMax of 4, some interval can no longer
    // follow i, so the pairs are examined.
    if (startMax[byStartMax[0]] < plusOutMax(emin(i), i) ||
        minusInMax(smax(i), i) < endMin[byEndMin[activeCount - 1]]) {
      propagatePairs(i, kSPlusInf, kSMinusInf);
    }
  }
  if (m.conflict != nullptr) return;
  if (!detectNext() && list->orderUserCount > 1) pruneCandidatesBehindFirst();
  if (m.conflict != nullptr) return;
  checkEnergy();
  if (m.conflict != nullptr) return;
  wakePropagators();
  if (list->orderUserCount > 1) zeroLengthFirst = 0;
}

// --- lazy mode ---------------------------------------------------------------------------------

void SDisjointBaseCt::push(SIntervalVar* interval, std::uint32_t i) {
  if (!interval->isFixed()) return;
  if (interval->isAbsent()) {
    list->exclude(i);
  } else {
    const SListDomain& d = list->domain;
    if (list->isRanked(i)) {
      const std::uint32_t p = d.position(i);
      const std::uint32_t q = p > 0 ? d.elementAt(p - 1) : kSListNoElement;
      const std::uint32_t s = p + 1 < d.headSize() ? d.elementAt(p + 1) : kSListNoElement;
      // A ranked interval is tested against its direct neighbours in the head only; each other
      // pair is covered by the neighbours in between.
      if ((q != kSListNoElement && smin(i) < after(emin(q), q, i, false)) ||
          (s != kSListNoElement && before(smax(s), i, s, false) < emax(i))) {
        interval->fail();
        return;
      }
    } else {
      const std::uint32_t l = d.last();
      // An unranked interval goes to the end of the head, so unranked intervals have to be fixed
      // in time order. One that starts before the last ranked element allows is a failure.
      if (l != kSListNoElement && smin(i) < after(emin(l), l, i, false)) {
        interval->fail();
        return;
      }
      list->appendHead(i);
    }
  }
  if (model->conflict != nullptr) return;
  // Each successful push counts one interval down, and the one that reaches zero triggers the
  // final check.
  if (activeCount > 0) --activeCount;
  if (activeCount == 0) checkAllFixed();
}

// Tightens an unfixed interval against what is already ranked. An unranked one is only bounded by
// the last ranked element, because push would append it right there.
bool SDisjointBaseCt::pull(SIntervalVar* interval, std::uint32_t i) {
  if (interval->isFixed()) return false;
  const SListDomain& d = list->domain;
  if (!list->isRanked(i)) {
    const std::uint32_t l = d.last();
    if (l == kSListNoElement) return false;
    return interval->setStartMin(after(emin(l), l, i, false));
  }
  const std::uint32_t p = d.position(i);
  bool changed = false;
  if (p > 0) {
    const std::uint32_t q = d.elementAt(p - 1);
    // The setter stands left of ||, so it runs whatever changed holds.
    changed = interval->setStartMin(after(emin(q), q, i, false)) || changed;
  }
  if (p + 1 < d.headSize()) {
    const std::uint32_t s = d.elementAt(p + 1);
    changed = interval->setEndMax(before(smax(s), i, s, false)) || changed;
  }
  return changed;
}

// Final check, run when no interval is left to fix: verifies the head, then sorts the remaining
// intervals by time, verifies them and appends them to the head.
void SDisjointBaseCt::checkAllFixed() {
  const SListDomain& d = list->domain;
  const std::uint32_t headSize = d.headSize();
  for (std::uint32_t p = 0; p < headSize; ++p) {
    const std::uint32_t e = d.elementAt(p);
    if (intervals[e]->isAbsent()) {
      intervals[e]->fail();
      return;
    }
    if (p > 0) {
      const std::uint32_t q = d.elementAt(p - 1);
      if (smax(e) < after(emin(q), q, e, false)) {
        intervals[e]->fail();
        return;
      }
    }
  }
  if (list->isFixed()) return;
  const std::uint32_t l = d.last();
  std::vector<std::uint32_t> gathered;
  // These positions lie between the head and the absent block, so they hold the elements that are
  // neither ranked nor excluded.
  for (std::uint32_t p = headSize; p < d.blocks.blockStart(SListDomain::kAbsent); ++p) {
    const std::uint32_t e = d.elementAt(p);
    if (intervals[e]->isAbsent()) continue;
    if (l != kSListNoElement && smax(e) < after(emin(l), l, e, false)) {
      intervals[e]->fail();
      return;
    }
    gathered.push_back(e);
  }
  std::stable_sort(gathered.begin(), gathered.end(), [this](std::uint32_t a, std::uint32_t b) {
    if (smin(a) != smin(b)) return smin(a) < smin(b);
    // The end breaks ties so that a zero-length interval goes first: 4..4 before 4..7 is a valid
    // order, while the reverse would fail since 4 < 7.
    return emin(a) < emin(b);
  });
  std::uint32_t q = l;
  for (const std::uint32_t e : gathered) {
    if (q != kSListNoElement && smax(e) < after(emin(q), q, e, false)) {
      intervals[e]->fail();
      return;
    }
    q = e;
  }
  if (!gathered.empty()) list->appendHeadSequence(gathered);
}

}  // namespace vorlan
