// The coupling of candidate intervals with result slots through set
// variables: construction, supports over six candidate orders, and the
// listener routines of the normal and the lazy mode.
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {

namespace scoupling {

// A hull of ranges; [1, -1] until a non-empty range comes in.
struct Hull {
  std::int64_t lo = 1;
  std::int64_t hi = -1;
  // The flag keeps the initial [1, -1] out of the result. Adding [10, 20] first has to give [10,
  // 20], whereas taking min and max against the initial bounds would give [1, 20].
  bool seen = false;
  void add(std::int64_t a, std::int64_t b) noexcept {
    if (b < a) return;
    if (!seen) {
      lo = a;
      hi = b;
      seen = true;
      return;
    }
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
};

// Bound indices run start, end, length, with the min on the even and the max on the odd index: 2
// is the end min, 3 the end max. The scan directions of advanceSupport and sweepSupports rest on
// this parity.
inline bool isMinType(int b) noexcept { return (b & 1) == 0; }

// Both ranges non-empty and meeting.
inline bool rangesMeet(std::int64_t loA, std::int64_t hiA, std::int64_t loB, std::int64_t hiB) noexcept {
  // Bounds are inclusive, so [0, 5] and [5, 9] meet. The first two tests are not redundant: the
  // empty [1, -1] against [-5, 5] passes both overlap tests and is rejected only because 1 > -1.
  return loA <= hiA && loB <= hiB && loA <= hiB && loB <= hiA;
}

inline std::int64_t domainBound(const SIntervalDomain& d, int b) noexcept {
  switch (b) {
    case 0: return d.startMin;
    case 1: return d.startMax;
    case 2: return d.endMin;
    case 3: return d.endMax;
    case 4: return d.lengthMin;
    default: return d.lengthMax;
  }
}

inline bool domainsCompatible(const SIntervalDomain& a, const SIntervalDomain& r) noexcept {
  return rangesMeet(a.startMin, a.startMax, r.startMin, r.startMax) &&
         rangesMeet(a.endMin, a.endMax, r.endMin, r.endMax) &&
         rangesMeet(a.lengthMin, a.lengthMax, r.lengthMin, r.lengthMax);
}

}  // namespace scoupling

SIntervalCouplingExpr::SIntervalCouplingExpr(SModel& model, const std::vector<SIntervalVar*>& candidateVars,
                                             const std::vector<SSetVar*>& setVars)
    : SExpr(model) {
  if (candidateVars.empty()) throw SError("A coupling needs at least one candidate interval.");
  if (setVars.size() != candidateVars.size()) {
    throw SError("A coupling needs one set variable per candidate interval.");
  }
  // The null checks have to come before the universe check and the hull loop, which dereference
  // every pointer. All checks also precede the creation of results, so a rejected argument leaves
  // no result variable in the model.
  for (SIntervalVar* x : candidateVars) {
    if (x == nullptr) throw SError("A coupling candidate is not an interval variable.");
  }
  for (SSetVar* s : setVars) {
    if (s == nullptr) throw SError("A coupling slot set is not a set variable.");
  }
  // The universe size is the number of slots: set j containing k means that candidate j takes slot
  // k. Calling front() is valid here because the list is as long as the non-empty candidate list.
  const std::uint32_t n = setVars.front()->universeSize();
  for (SSetVar* s : setVars) {
    if (s->universeSize() != n) throw SError("The slot sets of a coupling must share one universe.");
  }
  candidates = candidateVars;
  sets = setVars;

  scoupling::Hull start;
  scoupling::Hull end;
  scoupling::Hull length;
  for (SIntervalVar* x : candidates) {
    const SIntervalDomain& d = x->domain;
    start.add(d.startMin, d.startMax);
    end.add(d.endMin, d.endMax);
    length.add(d.lengthMin, d.lengthMax);
  }
  results.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    // Any candidate may still end up in any slot, so every result starts from the hull over all of
    // them. Candidate starts [0, 5] and [8, 12] give [0, 12]; the gap is not represented. If no
    // candidate has a non-empty range, the bounds passed are [1, -1].
    SIntervalVar* r = model.createIntervalVar(true, start.lo, start.hi, end.lo, end.hi, length.lo, length.hi);
    r->definingExpr = this;
    r->clearFlag(sflag::kDecision);
    results.push_back(r);
  }
  for (SSetVar* s : sets) ++s->userCount;
}

SIntervalCouplingExpr::~SIntervalCouplingExpr() = default;

// --- small helpers ----------------------------------------------------------------------

std::int64_t SIntervalCouplingExpr::boundOf(const SIntervalVar& x, int b) const noexcept {
  return scoupling::domainBound(x.domain, b);
}

std::int64_t SIntervalCouplingExpr::boundOfResult(std::uint32_t k, int b) const noexcept {
  return scoupling::domainBound(results[k]->domain, b);
}

// Tests against the keys last stored by reloadOrder, not against the candidate's live domain,
// while the result side is read live. All six keys of j are used, so every bound must be loaded
// before the first call.
bool SIntervalCouplingExpr::isCompatibleStored(std::uint32_t j, std::uint32_t k) const noexcept {
  const SIntervalDomain& r = results[k]->domain;
  return scoupling::rangesMeet(keys[0][j], keys[1][j], r.startMin, r.startMax) &&
         scoupling::rangesMeet(keys[2][j], keys[3][j], r.endMin, r.endMax) &&
         scoupling::rangesMeet(keys[4][j], keys[5][j], r.lengthMin, r.lengthMax);
}

bool SIntervalCouplingExpr::wordsEmpty(std::uint32_t j) const noexcept {
  for (std::uint64_t w : possible[j]) {
    if (w != 0) return false;
  }
  return true;
}

void SIntervalCouplingExpr::setPossible(std::uint32_t j, std::uint32_t k) noexcept {
  // Slot 70 lives in word 1, bit 6: 70 >> 6 is 1 and 70 & 63 is 6.
  possible[j][k >> 6] |= std::uint64_t{1} << (k & 63);
}

void SIntervalCouplingExpr::clearPossible(std::uint32_t j, std::uint32_t k) noexcept {
  possible[j][k >> 6] &= ~(std::uint64_t{1} << (k & 63));
}

// Drops the pair in all three places that record it: the bit, the count and the set variable. The
// bit goes first, so a set routine that later sees the exclusion gets false from releaseSlot and
// does not count the pair twice.
void SIntervalCouplingExpr::removeCandidate(std::uint32_t j, std::uint32_t k) {
  clearPossible(j, k);
  // The clamp also serves a coupled slot. With candidate 2 settled the state is ~2 = -3;
  // subtracting 1 gives -4, which becomes 0, so losing the settled candidate leaves the slot with
  // none.
  resultState[k] = std::max(0, resultState[k] - 1);
  sets[j]->exclude(k);
}

// Leaves resultState alone, so the caller has to set it, normally to the complement of j.
void SIntervalCouplingExpr::detachFromOtherSets(std::uint32_t k, std::uint32_t j) {
  for (std::uint32_t i = 0; i < candidateCount(); ++i) {
    if (i == j) continue;
    clearPossible(i, k);
    sets[i]->exclude(k);
  }
}

void SIntervalCouplingExpr::detachFromAllSets(std::uint32_t k) {
  for (std::uint32_t i = 0; i < candidateCount(); ++i) {
    clearPossible(i, k);
    sets[i]->exclude(k);
  }
}

// Returns -1 for a slot out of range, before the state is allocated, or when no candidate remains.
// The set is asked as well as the bit, since the bit may lag behind an exclusion. On equal start
// mins the lowest index wins, because the comparison is strict.
std::int32_t SIntervalCouplingExpr::earliestCandidate(std::uint32_t k) const {
  if (k >= slotCount() || possible.size() != candidateCount()) return -1;
  std::int32_t best = -1;
  for (std::uint32_t j = 0; j < candidateCount(); ++j) {
    if (!isPossible(j, k) || sets[j]->isExcluded(k)) continue;
    if (best < 0 || candidates[j]->domain.startMin < candidates[static_cast<std::uint32_t>(best)]->domain.startMin) {
      best = static_cast<std::int32_t>(j);
    }
  }
  return best;
}

// --- state ------------------------------------------------------------------------------

void SIntervalCouplingExpr::allocateState() {
  const std::uint32_t m = candidateCount();
  const std::uint32_t n = slotCount();
  // Rounds up to whole words: 70 slots need (70 + 63) / 64 = 2.
  words = (static_cast<std::size_t>(n) + 63) / 64;
  possible.assign(m, std::vector<std::uint64_t>(words, 0));
  // A positive state counts the candidates whose bit is set, 0 means none is left, and a negative
  // state is ~j for the settled candidate j. The complement keeps candidate 0 (-1) distinct from
  // an empty slot (0).
  resultState.assign(n, 0);
  supports.assign(n, std::array<std::uint32_t, kBoundCount>{});
  // Six int64 arrays, then six uint32 arrays, in one zero-filled block.
  const std::size_t keyBytes = sizeof(std::int64_t) * kBoundCount * m;
  // The 64-bit keys come first so that both halves stay aligned. With 3 candidates the keys take
  // 144 bytes and the orders 72; orders[1] then starts at byte 156. The pointers in keys and
  // orders point into this block and die with it. Keys are indexed by candidate, orders by rank.
  const std::size_t orderBytes = sizeof(std::uint32_t) * kBoundCount * m;
  keyBlock.reset(new std::byte[keyBytes + orderBytes]());
  for (int b = 0; b < kBoundCount; ++b) {
    keys[b] = std::launder(reinterpret_cast<std::int64_t*>(keyBlock.get())) + static_cast<std::size_t>(b) * m;
    orders[b] = std::launder(reinterpret_cast<std::uint32_t*>(keyBlock.get() + keyBytes)) +
                static_cast<std::size_t>(b) * m;
  }
}

// Rebuilds bits and states from the set variables. Both must be zero on entry, because bits are
// only added and the state is counted up from its old value; allocateState and restore see to
// that.
void SIntervalCouplingExpr::initFromSets() {
  const std::uint32_t m = candidateCount();
  for (std::uint32_t k = 0; k < slotCount(); ++k) {
    SIntervalVar* r = results[k];
    if (r->isAbsent()) {
      resultState[k] = 0;
      for (std::uint32_t j = 0; j < m; ++j) sets[j]->exclude(k);
      continue;
    }
    std::uint32_t last = 0;
    bool taken = false;
    for (std::uint32_t j = 0; j < m; ++j) {
      SSetVar* s = sets[j];
      if (s->isExcluded(k)) continue;
      setPossible(j, k);
      if (s->isRequired(k)) {
        r->setPresent();
        resultState[k] = ~static_cast<std::int32_t>(j);
        // Candidates before j already got their bits in this loop, and those after j have not been
        // looked at. This call clears the former and excludes k from the sets of both.
        detachFromOtherSets(k, j);
        taken = true;
        break;
      }
      ++resultState[k];
      last = j;
    }
    if (taken) continue;
    if (resultState[k] == 1) {
      // A lone candidate is settled even while the result may still be absent. The set is required
      // to hold k only once the result is present; until then the slot may stay empty.
      resultState[k] = ~static_cast<std::int32_t>(last);
      if (r->isPresent()) sets[last]->require(k);
    } else if (resultState[k] == 0) {
      r->setAbsent();
    }
  }
}

// --- orders and supports ---------------------------------------------------------------------

void SIntervalCouplingExpr::resetOrder(int b) {
  for (std::uint32_t p = 0; p < candidateCount(); ++p) orders[b][p] = p;
}

// Refreshes the keys of bound b and restores ascending order. Returns true if the old order still
// holds, in which case positions stored in supports keep their meaning; after a sort they may name
// other candidates.
bool SIntervalCouplingExpr::reloadOrder(int b) {
  const std::uint32_t m = candidateCount();
  std::uint32_t* order = orders[b];
  std::int64_t* key = keys[b];
  bool sorted = true;
  std::int64_t previous = std::numeric_limits<std::int64_t>::min() + 1;
  for (std::uint32_t p = 0; p < m; ++p) {
    const std::uint32_t j = order[p];
    key[j] = boundOf(*candidates[j], b);
    // Equal keys do not count as disorder, so ties alone never force a sort.
    if (key[j] < previous) sorted = false;
    previous = key[j];
  }
  if (sorted) return true;
  std::stable_sort(order, order + m, [key](std::uint32_t x, std::uint32_t y) {
    return key[x] != key[y] ? key[x] < key[y] : x < y;
  });
  return false;
}

// A support is a position in order b, not a candidate index. Everything passed over on the way to
// it is impossible or gets removed here, and bits are only cleared between rebuilds, so the walk
// can resume from the old position. Candidates beyond the support are not tested, so a set bit
// does not prove compatibility.
void SIntervalCouplingExpr::advanceSupport(std::uint32_t k, int b) {
  const std::uint32_t m = candidateCount();
  const std::uint32_t* order = orders[b];
  std::uint32_t& sup = supports[k][b];
  if (scoupling::isMinType(b)) {
    for (std::uint32_t p = sup; p < m; ++p) {
      const std::uint32_t j = order[p];
      if (!isPossible(j, k)) continue;
      if (isCompatibleStored(j, k)) {
        sup = p;
        return;
      }
      removeCandidate(j, k);
    }
    return;
  }
  // Every order is ascending, so the support of a max bound is sought from the back. The loop
  // first visits min(sup, m - 1) and ends after position 0. If nothing fits, sup keeps its old
  // value, but the removals have brought the count to 0.
  for (std::uint32_t p = std::min(sup, m - 1) + 1; p-- > 0;) {
    const std::uint32_t j = order[p];
    if (!isPossible(j, k)) continue;
    if (isCompatibleStored(j, k)) {
      sup = p;
      return;
    }
    removeCandidate(j, k);
  }
}

// Finds the support of bound b for all slots in one pass over the order. Each slot leaves the
// remaining mask at its first compatible candidate, which is the extreme one for this bound, and
// incompatible candidates met before it are removed.
void SIntervalCouplingExpr::sweepSupports(int b) {
  const std::uint32_t m = candidateCount();
  const std::uint32_t n = slotCount();
  if (n == 0) return;
  std::vector<std::uint64_t> remaining(words, ~std::uint64_t{0});
  // Masks off bits beyond the last slot. With n = 70 the last word keeps 70 & 63 = 6 bits, the
  // value 63; with n a multiple of 64 the word stays full.
  if ((n & 63) != 0) remaining.back() = (std::uint64_t{1} << (n & 63)) - 1;
  std::uint32_t count = n;
  const bool ascending = scoupling::isMinType(b);
  for (std::uint32_t step = 0; step < m; ++step) {
    const std::uint32_t p = ascending ? step : m - 1 - step;
    const std::uint32_t j = orders[b][p];
    for (std::size_t w = 0; w < words; ++w) {
      // Works on a copy of the word, so clearing bits in possible or remaining during the loop
      // does not disturb the iteration.
      std::uint64_t both = remaining[w] & possible[j][w];
      while (both != 0) {
        const auto bit = static_cast<std::uint32_t>(std::countr_zero(both));
        both &= both - 1;
        const auto k = static_cast<std::uint32_t>(w * 64 + bit);
        if (isCompatibleStored(j, k)) {
          supports[k][b] = p;
          remaining[w] &= ~(std::uint64_t{1} << bit);
          if (--count == 0) return;
        } else {
          removeCandidate(j, k);
        }
      }
    }
  }
}

void SIntervalCouplingExpr::recomputeAll() {
  for (int b = 0; b < kBoundCount; ++b) {
    resetOrder(b);
    reloadOrder(b);
  }
  // Needs a loop of its own: the compatibility test reads the keys of all six bounds, so sweeping
  // bound 0 before bounds 1 to 5 are loaded would remove candidates on stale values.
  for (int b = 0; b < kBoundCount; ++b) sweepSupports(b);
  propagateAllResults();
}

// --- results ------------------------------------------------------------------------

void SIntervalCouplingExpr::propagateResult(std::uint32_t k) {
  if (resultState[k] == 1) {
    // The one candidate left takes the slot.
    const std::uint32_t m = candidateCount();
    // Positions before the start-min support hold no possible candidate, so the search for the
    // last one can begin there. Once found, its complement makes the state negative, and the slot
    // is coupled further down in the same call.
    std::uint32_t& sup = supports[k][0];
    while (sup < m && !isPossible(orders[0][sup], k)) ++sup;
    if (sup < m) {
      const std::uint32_t j = orders[0][sup];
      resultState[k] = ~static_cast<std::int32_t>(j);
      if (results[k]->isPresent()) sets[j]->require(k);
    } else {
      // The count and the bits disagree only if the bits were cleared
      // without the count; no candidate is left.
      resultState[k] = 0;
    }
  }
  if (resultState[k] > 0) {
    tightenToHull(k);
  } else if (resultState[k] < 0) {
    coupleResult(k);
  } else {
    results[k]->setAbsent();
  }
}

void SIntervalCouplingExpr::propagateAllResults() {
  for (std::uint32_t k = 0; k < slotCount(); ++k) {
    if (model->conflict != nullptr) return;
    propagateResult(k);
  }
}

// Each of the six supports supplies one bound. Candidates with starts [0, 5] and [8, 12], both
// compatible, have their start-min support at key 0 and their start-max support at key 12, so the
// result start is cut to [0, 12].
void SIntervalCouplingExpr::tightenToHull(std::uint32_t k) {
  const auto& sup = supports[k];
  auto at = [&](int b) { return keys[b][orders[b][sup[b]]]; };
  SIntervalDomain d = results[k]->domain;
  auto range = [](std::int64_t& lo, std::int64_t& hi, std::int64_t a, std::int64_t z) {
    // The two ends may come from different candidates; if they cross, the range is passed on in
    // the empty form [1, -1].
    if (z < a) {
      lo = 1;
      hi = -1;
    } else {
      lo = a;
      hi = z;
    }
  };
  range(d.startMin, d.startMax, at(0), at(1));
  range(d.endMin, d.endMax, at(2), at(3));
  range(d.lengthMin, d.lengthMax, at(4), at(5));
  results[k]->restrictRanges(d);
}

void SIntervalCouplingExpr::coupleResult(std::uint32_t k) {
  const auto j = static_cast<std::uint32_t>(~resultState[k]);
  SIntervalVar* r = results[k];
  SIntervalVar* x = candidates[j];
  const SIntervalDomain xd = x->domain;
  r->restrictRanges(xd);
  // An optional result must not constrain its candidate, since the slot may turn out to be absent.
  // The ranges therefore flow back only once the result is present.
  if (r->isPresent()) {
    const SIntervalDomain rd = r->domain;
    x->restrictRanges(rd);
  }
}

void SIntervalCouplingExpr::takeSlot(std::uint32_t k, std::uint32_t j) {
  SIntervalVar* r = results[k];
  r->setPresent();
  // The candidate was settled earlier, so only the presence was news. With the result present,
  // propagateResultPresence can then carry the ranges both ways.
  if (resultState[k] < 0) return;
  detachFromOtherSets(k, j);
  resultState[k] = ~static_cast<std::int32_t>(j);
  const SIntervalDomain xd = candidates[j]->domain;
  r->restrictRanges(xd);
  // The slot is required, so the result is present even while its own
  // notification still holds the change.
  const SIntervalDomain rd = r->domain;
  candidates[j]->restrictRanges(rd);
}

// --- engine operations -------------------------------------------------------------------

void SIntervalCouplingExpr::attach() {
  SModel& m = *model;
  using V0 = SListenerV0<SIntervalCouplingExpr>;
  using V1 = SListenerV1<SIntervalCouplingExpr, std::uint32_t>;
  using V2 = SListenerV2<SIntervalCouplingExpr, SSetVar*, std::uint32_t>;
  using B1 = SListenerB1<SIntervalCouplingExpr, std::uint32_t>;
  for (std::uint32_t j = 0; j < candidateCount(); ++j) {
    SSetVar* s = sets[j];
    if (s->isFixed()) continue;
    s->subscribe(m.addListener(
        std::make_unique<V2>(this, &SIntervalCouplingExpr::propagateSetPresence, "propagateSetPresence", s, j)));
    s->subscribeLazy(m.addListener(std::make_unique<V2>(this, &SIntervalCouplingExpr::propagateSetPresenceLazy,
                                                        "propagateSetPresenceLazy", s, j)));
  }
  // One listener serves every candidate, because delayedPropagation reloads all keys and needs no
  // index. The other routines are bound to their own candidate or slot.
  SListener* enqueue = m.addListener(std::make_unique<V0>(this, &SIntervalCouplingExpr::enqueueSelf, "enqueue"));
  for (std::uint32_t j = 0; j < candidateCount(); ++j) {
    SIntervalVar* x = candidates[j];
    if (x->isFixed()) continue;
    x->addBoundsListener(enqueue);
    x->addFixedListener(
        m.addListener(std::make_unique<V1>(this, &SIntervalCouplingExpr::pushInterval, "pushInterval", j)));
  }
  for (std::uint32_t k = 0; k < slotCount(); ++k) {
    SIntervalVar* r = results[k];
    if (r->isFixed()) continue;
    if (!r->isPresenceFixed()) {
      r->addPresenceListener(m.addListener(
          std::make_unique<V1>(this, &SIntervalCouplingExpr::propagateResultPresence, "propagateResultPresence", k)));
    }
    r->addBoundsListener(m.addListener(
        std::make_unique<V1>(this, &SIntervalCouplingExpr::propagateResultRange, "propagateResultRange", k)));
    r->addFixedListener(m.addListener(std::make_unique<V1>(this, &SIntervalCouplingExpr::pushResult, "pushResult", k)));
    r->addLazyListener(m.addListener(std::make_unique<B1>(this, &SIntervalCouplingExpr::pullResult, "pullResult", k)));
  }
}

void SIntervalCouplingExpr::initialPropagation() {
  // Has to run first: initFromSets writes into the bit rows and states, and recomputeAll into the
  // keys and orders.
  allocateState();
  initFromSets();
  if (model->conflict != nullptr) return;
  lazyFrontier = 0;
  recomputeAll();
}

void SIntervalCouplingExpr::delayedPropagation() {
  // The bit rows exist only after allocateState, and there is at least one candidate, so a
  // differing size means that there is no state to update yet.
  if (possible.size() != candidateCount()) return;
  std::array<bool, kBoundCount> unchanged{};
  for (int b = 0; b < kBoundCount; ++b) unchanged[b] = reloadOrder(b);
  for (int b = 0; b < kBoundCount; ++b) {
    if (model->conflict != nullptr) return;
    // With the order unchanged, the supports walk on from where they stood. After a sort the
    // stored positions are meaningless, so all slots are swept afresh.
    if (unchanged[b]) {
      for (std::uint32_t k = 0; k < slotCount(); ++k) advanceSupport(k, b);
    } else {
      sweepSupports(b);
    }
  }
  if (model->conflict != nullptr) return;
  propagateAllResults();
}

void SIntervalCouplingExpr::restore() {
  if (possible.size() != candidateCount()) return;
  for (auto& bits : possible) std::fill(bits.begin(), bits.end(), 0);
  std::fill(resultState.begin(), resultState.end(), 0);
  initFromSets();
  if (model->conflict != nullptr) return;
  if (!model->isLazyMode()) {
    recomputeAll();
    return;
  }
  // Lazy mode keeps only the start-min order, the one pullResult scans. The other five orders and
  // their supports are not refreshed here.
  resetOrder(0);
  reloadOrder(0);
  lazyFrontier = 0;
  for (auto& sup : supports) sup[0] = 0;
}

std::string SIntervalCouplingExpr::print(bool verbose) const {
  std::string text = exprShortName(*this);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "[" +
          joinObjectsIndexed(
              asObjects(results), ", ",
              [](const SObject* o) { return static_cast<const SIntervalVar*>(o)->isAbsent(); }, true) +
          "] = coupling([" + SFunctionExpr::printOperandPairs(candidates, sets, ", ") + "])";
  return text;
}

// --- listener routines ---------------------------------------------------------------------

void SIntervalCouplingExpr::takeRequiredSlots(const SSetVar* set, std::uint32_t j) {
  for (std::uint32_t k : set->requiredDelta) {
    if (k >= slotCount()) continue;
    takeSlot(k, j);
  }
}

// Counterpart of removeCandidate for an exclusion the set already knows about, so the set is not
// touched. False tells the caller that the pair was already gone and needs no follow-up.
bool SIntervalCouplingExpr::releaseSlot(std::uint32_t j, std::uint32_t k) {
  if (k >= slotCount() || !isPossible(j, k)) return false;
  clearPossible(j, k);
  resultState[k] = std::max(0, resultState[k] - 1);
  return true;
}

void SIntervalCouplingExpr::propagateSetPresence(SSetVar* set, std::uint32_t j) {
  takeRequiredSlots(set, j);
  for (std::uint32_t k : set->excludedDelta) {
    if (!releaseSlot(j, k)) continue;
    for (int b = 0; b < kBoundCount; ++b) {
      // Only a bound whose support was j can move; the loss of any other candidate leaves that end
      // of the hull where it was.
      if (orders[b][supports[k][b]] == j) advanceSupport(k, b);
    }
    propagateResult(k);
  }
}

// Skips the supports and the hull. A slot down to one candidate keeps the plain count 1 here, and
// pullResult still treats it as a count.
void SIntervalCouplingExpr::propagateSetPresenceLazy(SSetVar* set, std::uint32_t j) {
  if (!set->requiredDelta.empty()) lazyFrontier = std::max(lazyFrontier, j);
  takeRequiredSlots(set, j);
  for (std::uint32_t k : set->excludedDelta) {
    if (!releaseSlot(j, k)) continue;
    if (resultState[k] == 0) results[k]->setAbsent();
  }
}

void SIntervalCouplingExpr::enqueueSelf() { model->scheduleDelayed(this); }

void SIntervalCouplingExpr::pushInterval(std::uint32_t j) {
  if (!model->isLazyMode()) return;
  SIntervalVar* x = candidates[j];
  if (!x->isFixed()) return;
  const SIntervalDomain xd = x->domain;
  for (std::uint32_t k = 0; k < slotCount(); ++k) {
    if (!isPossible(j, k)) continue;
    if (sets[j]->isRequired(k)) {
      results[k]->restrictRanges(xd);
      continue;
    }
    // A compatible pair stays possible. Otherwise a fixed candidate can no longer fit the slot, so
    // the pair is dropped, and the result becomes absent if this was its last candidate.
    if (scoupling::domainsCompatible(xd, results[k]->domain)) continue;
    clearPossible(j, k);
    resultState[k] = std::max(0, resultState[k] - 1);
    if (resultState[k] == 0) results[k]->setAbsent();
    sets[j]->exclude(k);
  }
}

void SIntervalCouplingExpr::propagateResultPresence(std::uint32_t k) {
  SIntervalVar* r = results[k];
  if (r->isAbsent()) {
    if (resultState[k] != 0) {
      // Zeroed before the sets are told, so that a further run of this routine for the slot finds
      // nothing left to do.
      resultState[k] = 0;
      detachFromAllSets(k);
    }
    return;
  }
  if (r->isPresent() && resultState[k] < 0) {
    // The settled candidate was held back while the result was optional. Now the set must contain
    // k, and coupleResult may also restrict the candidate by the result.
    sets[static_cast<std::uint32_t>(~resultState[k])]->require(k);
    coupleResult(k);
  }
}

// A narrower result can rule out candidates at either end of each order, so all six supports are
// checked before the hull is taken.
void SIntervalCouplingExpr::propagateResultRange(std::uint32_t k) {
  for (int b = 0; b < kBoundCount; ++b) advanceSupport(k, b);
  propagateResult(k);
}

void SIntervalCouplingExpr::pushResult(std::uint32_t k) {
  if (!model->isLazyMode()) return;
  SIntervalVar* r = results[k];
  if (r->isAbsent()) {
    if (resultState[k] != 0) {
      resultState[k] = 0;
      detachFromAllSets(k);
    }
    return;
  }
  // Only a settled slot has a candidate to push to; with several left, none of them can be
  // restricted by the result.
  if (!r->isFixed() || resultState[k] >= 0) return;
  const SIntervalDomain rd = r->domain;
  candidates[static_cast<std::uint32_t>(~resultState[k])]->restrictRanges(rd);
}

// Returns true if the result changed or a candidate was dropped, and also on a conflict. A settled
// slot takes all ranges of its candidate; an open one gets at most a new start min.
bool SIntervalCouplingExpr::pullResult(std::uint32_t k) {
  SIntervalVar* r = results[k];
  if (r->isFixed()) return false;
  if (resultState[k] < 0) {
    const SIntervalDomain xd = candidates[static_cast<std::uint32_t>(~resultState[k])]->domain;
    return r->restrictRanges(xd);
  }
  // The least start among the candidates that can still take the slot. The
  // stored start mins never exceed the live ones, so the scan of the
  // start-min order stops at the first stored key at or above the best live
  // start found.
  const std::uint32_t m = candidateCount();
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  bool found = false;
  bool changed = false;
  for (std::uint32_t p = 0; p < m; ++p) {
    const std::uint32_t j = orders[0][p];
    // With stored keys 0, 4, 9 and live starts 5, 4, 9, the first candidate gives 5, the second is
    // still visited because 4 < 5 and gives 4, and the scan stops at 9.
    if (found && keys[0][j] >= best) break;
    if (!isPossible(j, k) || sets[j]->isExcluded(k)) continue;
    SIntervalVar* x = candidates[j];
    // Runs before the domain is read, so that whatever these listeners tighten already counts in
    // the comparison below.
    x->propagateLazyListeners();
    if (model->conflict != nullptr) return true;
    if (!x->domain.isDisjoint(r->domain)) {
      found = true;
      best = std::min(best, x->domain.startMin);
      continue;
    }
    clearPossible(j, k);
    resultState[k] = std::max(0, resultState[k] - 1);
    sets[j]->exclude(k);
    changed = true;
    if (resultState[k] == 0) return r->setAbsent() || changed;
  }
  supports[k][0] = m;
  // The call stands left of the || so that it is not skipped when changed is already true. Without
  // a found candidate best is still the int64 maximum and must not be used.
  if (found) return r->setStartMin(best) || changed;
  return changed;
}

}  // namespace vorlan
