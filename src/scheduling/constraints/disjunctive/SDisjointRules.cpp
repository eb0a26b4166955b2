// The propagation rules of the disjunctive constraints: the pairwise rule
// over bound windows, next detection, candidate pruning and bounds, the
// consequences of a newly ranked head, the energy check, the listener
// callbacks and the lazy-mode checks.
#include <algorithm>

#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// Saturating sum in the engine's value space (infinite operands stay).
static std::int64_t sDisjRuleAdd(std::int64_t a, std::int64_t b) noexcept {
  // When the operands are infinite in opposite directions the first one wins: plus infinity plus
  // minus infinity gives plus infinity, while the swapped call gives minus infinity.
  if (a >= kSPlusInf) return kSPlusInf;
  if (a <= kSMinusInf) return kSMinusInf;
  if (b >= kSPlusInf) return kSPlusInf;
  if (b <= kSMinusInf) return kSMinusInf;
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kSPlusInf : kSMinusInf;
  return std::clamp(r, kSMinusInf, kSPlusInf);
}

// --- pairwise rule -----------------------------------------------------------------

void SDisjointBaseCt::propagatePairs(std::uint32_t x, std::int64_t pSmax, std::int64_t pEmin) {
  // pSmax and pEmin are the start max and end min that x had before. Each half below runs only if
  // its bound has moved since, and visits just the entries whose order against x that move can
  // newly decide.
  if (!isActive(x)) return;
  refreshStored(x);
  SModel& m = *model;
  const bool withMatrix = matrix != nullptr;
  // A bound drawn from o may be used only if o is sure to take part: o is present, or the taker is
  // not yet known present and its presence would imply that of o. Otherwise o could drop out and
  // the bound would cut feasible values.
  auto mayTakeFrom = [this](std::uint32_t taker, std::uint32_t o) {
    return presence[o] == 1 || (presence[taker] != 1 && presenceImplies(taker, o));
  };
  // Gathers the entries of array k whose key lies in [lo, hi] into scratch;
  // returns how many.
  auto gather = [this](int k, std::int64_t lo, std::int64_t hi) -> std::uint32_t {
    // The matches are copied first, so the loops below do not walk an index array while setters
    // run. scratch is shared: the next gather overwrites it.
    std::uint32_t count = 0;
    const std::vector<std::uint32_t>& a = indexArray(k);
    for (std::uint32_t p = lowerBound(k, lo); p < activeCount && keyOf(k, a[p]) <= hi; ++p) scratch[count++] = a[p];
    return count;
  };
  if (pEmin != emin(x)) {
    // If the transition helpers add nothing and the end min of x rises from 5 to 9, the window is
    // [5, 8]. An entry that must start by 7 could follow x before, but cannot now, so it has to
    // come before x. Keys below 5 were already decided by the old bound.
    const std::int64_t lo = plusOutMin(pEmin, x);
    const std::int64_t hi = sDisjRuleAdd(plusOutMax(emin(x), x), -1);
    if (activeCount > 0 && startMax[byStartMax[0]] <= hi) {
      const std::uint32_t count = gather(1, lo, hi);
      std::int64_t bound = smin(x);
      for (std::uint32_t g = count; g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t o = scratch[g];
        if (o == x) continue;
        // The window uses one outgoing value for x as a whole, so with a matrix the pair's own
        // transition must confirm that x can no longer go before o.
        if (withMatrix && startMax[o] >= after(emin(x), x, o, true)) continue;
        const std::int64_t u = before(smax(x), o, x, true);
        if (u < endMax[o] && mayBePushedBy(o, x)) intervals[o]->setEndMax(u);
        const std::int64_t v = after(endMin[o], o, x, true);
        if (v > bound && mayTakeFrom(x, o)) bound = v;
      }
      if (m.conflict != nullptr) return;
      // The best start min is collected over the whole loop and set once, then the stored bounds
      // of x are refreshed because the passes below read them.
      intervals[x]->setStartMin(bound);
      refreshStored(x);
    }
    if (activeCount > 0 && minusInMax(smax(x), x) < endMin[byEndMin[activeCount - 1]]) {
      const std::uint32_t count = gather(0, lo, hi);
      for (std::uint32_t g = count; g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t idx = scratch[g];
        if (idx == x) continue;
        // If idx can still finish before the latest start of x, neither order is excluded and its
        // start must not be pushed.
        if (smax(x) >= after(endMin[idx], idx, x, true)) continue;
        const std::int64_t w = after(emin(x), x, idx, true);
        if (startMin[idx] < w && mayBePushedBy(idx, x)) intervals[idx]->setStartMin(w);
      }
      if (m.conflict != nullptr) return;
    }
  }
  if (pSmax != smax(x)) {
    // Mirror case for a start max that fell: from 20 to 12, with helpers that add nothing, the
    // window is [13, 20]. An entry whose end min is 15 can no longer finish before x starts, so it
    // has to follow x.
    const std::int64_t lo = sDisjRuleAdd(minusInMax(smax(x), x), 1);
    const std::int64_t hi = minusInMin(pSmax, x);
    if (activeCount > 0 && endMin[byEndMin[activeCount - 1]] >= lo) {
      const std::uint32_t count = gather(2, lo, hi);
      std::int64_t bound = emax(x);
      for (std::uint32_t g = count; g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t idx = scratch[g];
        if (idx == x) continue;
        if (withMatrix && before(smax(x), idx, x, true) >= endMin[idx]) continue;
        const std::int64_t o = after(emin(x), x, idx, true);
        if (startMin[idx] < o && mayBePushedBy(idx, x)) intervals[idx]->setStartMin(o);
        const std::int64_t t = before(startMax[idx], x, idx, true);
        if (t < bound && mayTakeFrom(x, idx)) bound = t;
      }
      if (m.conflict != nullptr) return;
      intervals[x]->setEndMax(bound);
      refreshStored(x);
    }
    if (activeCount > 0 && startMax[byStartMax[0]] < plusOutMax(emin(x), x)) {
      const std::uint32_t count = gather(3, lo, hi);
      for (std::uint32_t g = count; g-- > 0 && m.conflict == nullptr;) {
        const std::uint32_t idx = scratch[g];
        if (idx == x) continue;
        // An entry that x can still precede keeps its end max; the others must finish before the
        // latest start of x.
        if (before(startMax[idx], x, idx, true) >= emin(x)) continue;
        const std::int64_t w = before(smax(x), idx, x, true);
        if (w < endMax[idx] && mayBePushedBy(idx, x)) intervals[idx]->setEndMax(w);
      }
    }
  }
}

// --- next detection --------------------------------------------------------------------

bool SDisjointBaseCt::detectNext() {
  // Two active entries are required, since byEndMin[1] is read below.
  if (activeCount < 2 || model->conflict != nullptr) return false;
  const std::uint32_t a = byStartMax[0];
  if (presence[a] == 1) {
    const std::uint32_t o = byEndMin[0] != a ? byEndMin[0] : byEndMin[1];
    // a must start by startMax[a], and o has the smallest end min among the others. If a must
    // start by 10 and nothing else can end before 12, nothing fits ahead of a, so it is ranked
    // next.
    if (minusInMin(startMax[a], a) < endMin[o]) {
      list->appendHead(a);
      return true;
    }
  }
  const std::uint32_t b = byEndMin[0];
  if (presence[b] == 1 && minusInMin(startMax[b], b) < endMin[byEndMin[1]]) {
    list->appendHead(b);
    return true;
  }
  return rankZeroLengthFirst();
}

// Looks for a present candidate that must be over by the earliest start min of all active entries.
// Its start min is at least s and its end max at most s, so it can take no time and may go ahead
// of the rest.
bool SDisjointBaseCt::rankZeroLengthFirst() {
  if (zeroLengthFirst == 0 || activeCount == 0) return false;
  const std::int64_t s = startMin[byStartMin[0]];
  for (std::uint32_t p = 0; p < activeCount && endMax[byEndMax[p]] <= s; ++p) {
    const std::uint32_t b = byEndMax[p];
    if (presence[b] != 1 || !list->domain.isCandidate(b)) continue;
    // Nothing is appended on top of a head change that is still pending.
    if (list->hasPendingHeadChange()) return false;
    list->appendHead(b);
    return true;
  }
  return false;
}

// --- candidates ---------------------------------------------------------------------------

void SDisjointBaseCt::pruneCandidatesBehindFirst() {
  if (activeCount == 0) return;
  const std::uint32_t a = byStartMax[0];
  if (presence[a] != 1 || startMax[a] >= kSPlusInf) return;
  // a has to come before any entry that cannot finish ahead of its latest start, so such an entry
  // cannot be next. The cut at c is only a first selection when there is a matrix; the loop then
  // tests the exact pair.
  const std::int64_t c = minusInMax(startMax[a], a);
  std::uint32_t count = 0;
  for (std::uint32_t p = lowerBound(2, sDisjRuleAdd(c, 1)); p < activeCount; ++p) scratch[count++] = byEndMin[p];
  for (std::uint32_t g = count; g-- > 0 && model->conflict == nullptr;) {
    const std::uint32_t f = scratch[g];
    if (f == a) continue;
    if (matrix == nullptr || before(startMax[a], f, a, true) < endMin[f]) list->removeCandidate(f);
  }
}

// Drops i when it cannot come directly after the last ranked element, or when going next would
// leave some other entry too little time. With emin(l) = 10, smax(i) = 12 and a transition of 5,
// the gap of 2 is too small and i goes.
void SDisjointBaseCt::pruneCandidate(std::uint32_t i) {
  const std::uint32_t l = list->domain.last();
  if (l == kSListNoElement || activeCount < 2) return;
  if (!list->domain.isCandidate(i)) return;
  const std::int64_t gap = sDisjRuleAdd(smax(i), -emin(l));
  if (gap >= rawTransition(l, i)) {
    std::uint32_t k = kSListNoElement;
    // byStartMax is sorted, so the first match is the tightest entry that would have to follow i.
    // Without one, i stays a candidate.
    for (std::uint32_t p = 0; p < activeCount; ++p) {
      const std::uint32_t c = byStartMax[p];
      if (c != i && presence[c] != 0) {
        k = c;
        break;
      }
    }
    if (k == kSListNoElement) return;
    if (sDisjRuleAdd(startMax[k], -emin(i)) >= effectiveTransition(i, k)) return;
  }
  list->removeCandidate(i);
}

void SDisjointBaseCt::boundCandidates() {
  const std::uint32_t l = list->domain.last();
  if (l == kSListNoElement || activeCount < 2) return;
  std::int64_t b = kSPlusInf;
  const SListDomain& d = list->domain;
  const std::uint32_t from = d.blocks.blockStart(SListDomain::kCandidates);
  const std::uint32_t to = d.blocks.blockEnd(SListDomain::kCandidates);
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t p = from; p < to; ++p) candidates.push_back(d.elementAt(p));
  for (const std::uint32_t c : candidates) {
    if (model->conflict != nullptr) return;
    const std::int64_t direct = after(emin(l), l, c, false);
    std::uint32_t o = byEndMin[0] != c ? byEndMin[0] : byEndMin[1];
    // Either c follows l directly or another active entry comes between, so the weaker of the two
    // bounds is valid. With direct = 20, endMin[o] = 15 and inMin(c) = 2, the start min becomes
    // 17.
    intervals[c]->setStartMin(std::min(sDisjRuleAdd(endMin[o], inMin(c)), direct));
    if (static_cast<std::int64_t>(model->disjointSPPropagationLimit) >= activeCount) shortestPathBound(l, c);
    b = std::min(b, direct);
  }
  // One of the candidates comes next and none of them can start before b when it does, so b holds
  // for all of them.
  for (const std::uint32_t c : candidates) {
    if (model->conflict != nullptr) return;
    intervals[c]->setStartMin(b);
  }
}

void SDisjointBaseCt::shortestPathBound(std::uint32_t l, std::uint32_t c) {
  std::int64_t a = after(emin(l), l, c, false);
  // Tries each other candidate k as a stop between l and c and keeps the earliest arrival at c.
  // Entries come in end min order and a only falls, so the walk ends once an end min reaches a.
  for (std::uint32_t p = 0; p < activeCount && endMin[byEndMin[p]] < a; ++p) {
    const std::uint32_t k = byEndMin[p];
    if (k == c || !list->domain.isCandidate(k)) continue;
    std::int64_t f = std::max(endMin[k], sDisjRuleAdd(lmin(k), after(emin(l), l, k, false)));
    f = after(f, k, c, true);
    a = std::min(a, f);
  }
  intervals[c]->setStartMin(a);
}

// --- ranked head ------------------------------------------------------------------------------

bool SDisjointBaseCt::orderAdjacent(std::uint32_t a, std::uint32_t b) {
  bool changed = intervals[a]->setEndMax(before(smax(b), a, b, false));
  // The setter stands left of the || so that it runs even when the first bound has already
  // changed.
  changed = intervals[b]->setStartMin(after(emin(a), a, b, false)) || changed;
  return changed;
}

void SDisjointBaseCt::rankNewHead(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) {
  SModel& m = *model;
  std::uint32_t q = previous;
  for (const std::uint32_t b : ranked) {
    if (m.conflict != nullptr) return;
    if (q != kSListNoElement) orderAdjacent(q, b);
    if (isActive(b)) {
      // Presence is read before the entry leaves the active set, because the length sum must be
      // reduced for present entries only.
      const bool wasPresent = presence[b] == 1;
      removeFromActive(b);
      if (wasPresent && energyEnabled != 0) {
        presentLengthSum = sDisjRuleAdd(presentLengthSum, -intervals[b]->lastDomain.lengthMin);
      }
    }
    q = b;
  }
  if (ranked.empty() || m.conflict != nullptr) return;
  const std::uint32_t t = ranked.back();
  const SListDomain& d = list->domain;
  // A copy is needed because pruneCandidate may remove elements from the candidate block during
  // the loop.
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t p = d.blocks.blockStart(SListDomain::kCandidates); p < d.blocks.blockEnd(SListDomain::kCandidates);
       ++p) {
    candidates.push_back(d.elementAt(p));
  }
  for (const std::uint32_t k : candidates) {
    if (m.conflict != nullptr) return;
    intervals[k]->setStartMin(after(emin(t), t, k, true));
    // Only a candidate that is surely present may limit the end of the new last element.
    if (intervals[k]->isPresent()) intervals[t]->setEndMax(before(smax(k), t, k, true));
    if (useEffectiveMatrix != 0) pruneCandidate(k);
  }
  if (m.conflict != nullptr) return;
  // This has to follow the removal of the ranked elements, as detectNext compares active entries
  // only.
  if (!detectNext() && list->orderUserCount > 1) pruneCandidatesBehindFirst();
  checkEnergy();
}

// Lazy counterpart of rankNewHead: it links neighbours but leaves the active set, the length sum
// and the candidates as they are.
void SDisjointBaseCt::rankNewHeadLazy(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) {
  std::uint32_t q = previous;
  for (const std::uint32_t b : ranked) {
    if (model->conflict != nullptr) return;
    if (q != kSListNoElement) orderAdjacent(q, b);
    q = b;
  }
}

// Necessary condition that ignores transitions: with an earliest start of 0, a latest end of 10
// and present lengths adding up to 12, the entries cannot fit and the list fails.
void SDisjointBaseCt::checkEnergy() {
  if (energyEnabled == 0 || activeCount < 2 || model->conflict != nullptr) return;
  const std::int64_t latest = endMax[byEndMax[activeCount - 1]];
  const std::int64_t earliest = startMin[byStartMin[0]];
  if (latest < sDisjRuleAdd(earliest, presentLengthSum)) list->fail();
}

// --- walks ---------------------------------------------------------------------------------------

void SDisjointBaseCt::walkHeadBackward(std::uint32_t e) {
  const SListDomain& d = list->domain;
  std::uint32_t p = d.position(e);
  while (p > 0 && model->conflict == nullptr) {
    const std::uint32_t next = d.elementAt(p);
    const std::uint32_t q = d.elementAt(p - 1);
    // Each step reads the start max of next after the previous step tightened q. An end max that
    // did not move gives earlier elements nothing new, so the walk stops.
    if (!intervals[q]->setEndMax(before(smax(next), q, next, false))) return;
    --p;
  }
}

// Returns true only if every step up to the end of the head moved a start min and no conflict
// arose; starting at the last head element also gives true when there is no conflict.
bool SDisjointBaseCt::walkHeadForward(std::uint32_t e) {
  const SListDomain& d = list->domain;
  const std::uint32_t headSize = d.headSize();
  for (std::uint32_t p = d.position(e); p + 1 < headSize; ++p) {
    if (model->conflict != nullptr) return false;
    const std::uint32_t q = d.elementAt(p);
    const std::uint32_t next = d.elementAt(p + 1);
    if (!intervals[next]->setStartMin(after(emin(q), q, next, false))) return false;
  }
  return model->conflict == nullptr;
}

// Same wave as in the head, over the chain that holds i; an element in no chain has a negative
// chain index and is left alone.
void SDisjointBaseCt::walkChainBackward(std::uint32_t i) {
  const SListChains& chains = list->domain.chains;
  const std::int32_t c = chains.chainOf(i);
  if (c < 0) return;
  const std::vector<std::uint32_t>& elements = chains.chains[static_cast<std::size_t>(c)].elements;
  for (std::int32_t p = chains.positionOf(i); p > 0 && model->conflict == nullptr; --p) {
    const std::uint32_t next = elements[static_cast<std::size_t>(p)];
    const std::uint32_t q = elements[static_cast<std::size_t>(p - 1)];
    if (!intervals[q]->setEndMax(before(smax(next), q, next, false))) return;
  }
}

void SDisjointBaseCt::walkChainForward(std::uint32_t i) {
  const SListChains& chains = list->domain.chains;
  const std::int32_t c = chains.chainOf(i);
  if (c < 0) return;
  const std::vector<std::uint32_t>& elements = chains.chains[static_cast<std::size_t>(c)].elements;
  // Testing p + 1 against the size keeps the unsigned arithmetic from wrapping.
  for (auto p = static_cast<std::size_t>(chains.positionOf(i)); p + 1 < elements.size() && model->conflict == nullptr;
       ++p) {
    const std::uint32_t q = elements[p];
    const std::uint32_t next = elements[p + 1];
    if (!intervals[next]->setStartMin(after(emin(q), q, next, false))) return;
  }
}

}  // namespace vorlan
