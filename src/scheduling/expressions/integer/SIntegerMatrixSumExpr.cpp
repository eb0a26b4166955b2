/*
 * Bounds the cost of a list's sequence by splitting it into the ranked head, whose cost is exact,
 * and the open elements, whose outgoing transitions are estimated from row ranges.
 * initialPropagation fills and sorts the pools, sums the head and tries a path bound over the
 * required elements; after that the listeners made in attach react to changes of the list, the
 * result and the size. Both bounds and the pruning share headSum, headLength and the pools, so
 * each calls recomputeHead before reading them. attach has to come before initialPropagation for
 * the size variable to count.
 */
#include "scheduling/expressions/integer/SIntegerMatrixSumExpr.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/collection/SHeldKarpBound.h"

namespace vorlan {

namespace smatsum {

// a + b in the engine's integer space: an infinite operand gives its
// infinity (+oo when both infinities meet), a finite overflow the infinity
// of its sign.
std::int64_t add(std::int64_t a, std::int64_t b) noexcept {
  if (a == kSPlusInf || b == kSPlusInf) return kSPlusInf;
  if (a == kSMinusInf || b == kSMinusInf) return kSMinusInf;
  // Summed in 128 bits because two finite operands can leave the 64-bit range, where signed
  // overflow is undefined. For example kSPlusInf - 1 plus 5 is held exactly here and then clamped
  // to kSPlusInf.
  const __int128 s = static_cast<__int128>(a) + b;
  if (s >= kSPlusInf) return kSPlusInf;
  if (s <= kSMinusInf) return kSMinusInf;
  return static_cast<std::int64_t>(s);
}

}  // namespace smatsum

SIntegerMatrixSumExpr::SIntegerMatrixSumExpr(SModel& model, SConstantMatrix* m, SListVar* l)
    : SIntegerRangeExpr(model), matrix(m), list(l) {
  for (const auto& row : matrix->rows) {
    for (std::int64_t v : row) {
      if (v < 0) nonNegative = false;
    }
  }
  // Only asked of a matrix with no negative entry; initialPropagation relies on the flag when
  // optional elements may sit between required ones.
  detoursCostMore = nonNegative && matrix->triangleHoldsTrivially();
  result->setPresent();
  if (nonNegative) result->setMin(0);
}

std::string SIntegerMatrixSumExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = matrixSumList(" + matrix->print(false) + ", " + list->print(false) + ")";
  return text;
}

// Keeps a single copy, so a second save replaces the first. The pools are copied whole because
// recomputeHead erases from them.
void SIntegerMatrixSumExpr::save() {
  savedHeadSum = headSum;
  savedHeadLength = headLength;
  savedUniformValue = uniformValue;
  savedUniform = uniform;
  savedMinPool = minPool;
  savedMaxPool = maxPool;
  // The last seen sizes belong to the state: if the size minimum went from 2 to 3 and was then
  // undone, a stale 3 here would make propagateCount miss the next rise to 3.
  savedLastSizeMin = lastSizeMin;
  savedLastSizeMax = lastSizeMax;
}

void SIntegerMatrixSumExpr::restore() {
  headSum = savedHeadSum;
  headLength = savedHeadLength;
  uniformValue = savedUniformValue;
  uniform = savedUniform;
  minPool = savedMinPool;
  maxPool = savedMaxPool;
  lastSizeMin = savedLastSizeMin;
  lastSizeMax = savedLastSizeMax;
}

void SIntegerMatrixSumExpr::attach() {
  using Self = SIntegerMatrixSumExpr;
  SModel& m = *model;
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagatePresence, "propagatePresence"));
  SListener* onOrder = m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateOrder, "propagateOrder"));
  SListener* onResult =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateResult, "propagateResult"));
  SListener* onNext = m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateNext, "propagateNext"));
  list->presenceListeners.push_back(onPresence);
  list->lazyPresenceListeners.push_back(onPresence);
  list->headListeners.push_back(onOrder);
  list->changeListeners.push_back(onOrder);
  list->lazyHeadListeners.push_back(onOrder);
  list->nextListeners.push_back(onNext);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  result->addFixedListener(onResult);
  // propagateCount reads sizeVar without a null check, so its listener is made only when the list
  // has a size variable. The starting range is recorded so that later calls can tell which end
  // moved.
  if (list->sizeVar != nullptr) {
    sizeVar = list->sizeVar;
    SListener* onCount =
        m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateCount, "propagateCount"));
    sizeVar->addBoundsListener(onCount);
    sizeVar->addFixedListener(onCount);
    lastSizeMin = sizeVar->getMin();
    lastSizeMax = sizeVar->getMax();
  }
}

std::int64_t SIntegerMatrixSumExpr::transition(std::uint32_t a, std::uint32_t b) const {
  return matrix->at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
}

// The narrowest range known, tried in order: the shared value when all open elements are of one
// class, the exact transition when e has a follower in its chain, otherwise the range of e's whole
// matrix row. The last member of a chain also falls through to the row.
SIntRange SIntegerMatrixSumExpr::rowRange(std::uint32_t e) const {
  if (uniform != 0) return SIntRange{uniformValue, uniformValue};
  const SListChains& chains = list->domain.chains;
  const std::int32_t c = chains.chainOf(e);
  if (c >= 0) {
    const auto& members = chains.chains[static_cast<std::size_t>(c)].elements;
    const auto next = static_cast<std::size_t>(chains.positionOf(e)) + 1;
    if (next < members.size()) {
      const std::int64_t v = transition(e, members[next]);
      return SIntRange{v, v};
    }
  }
  return matrix->outgoingRanges[static_cast<std::size_t>(matrix->classOf(static_cast<std::int32_t>(e)))];
}

std::int64_t SIntegerMatrixSumExpr::pathCost(std::uint32_t a, std::uint32_t b) const {
  // When the required elements are the whole list, neighbours on the path are neighbours in the
  // list, so a forbidden succession costs +oo. Otherwise an optional element may stand between a
  // and b, and forbidding the direct step would rule out too much.
  if (requiredIsWhole && !list->domain.canSucceed(a, b)) return kSPlusInf;
  return transition(a, b);
}

std::int64_t SIntegerMatrixSumExpr::minLength() const {
  std::int64_t v = list->domain.requiredCount;
  if (sizeVar != nullptr) v = std::max(v, sizeVar->getMin());
  return v;
}

// Elements not yet excluded, capped by the size maximum: 10 elements with 3 absent and a size of
// at most 5 give 5.
std::int64_t SIntegerMatrixSumExpr::maxLength() const {
  std::int64_t v = static_cast<std::int64_t>(list->domain.size()) - list->domain.absentCount();
  if (sizeVar != nullptr) v = std::min(v, sizeVar->getMax());
  return v;
}

// The bounds read a prefix of each pool, so the order must match rowRange. Erasing keeps the
// order; a sort is needed again only when the row ranges themselves change.
void SIntegerMatrixSumExpr::sortPools() {
  std::stable_sort(minPool.begin(), minPool.end(), [this](std::uint64_t a, std::uint64_t b) {
    return rowRange(static_cast<std::uint32_t>(a)).min < rowRange(static_cast<std::uint32_t>(b)).min;
  });
  std::stable_sort(maxPool.begin(), maxPool.end(), [this](std::uint64_t a, std::uint64_t b) {
    return rowRange(static_cast<std::uint32_t>(a)).max > rowRange(static_cast<std::uint32_t>(b)).max;
  });
}

// Incremental and harmless to repeat: only positions from headLength on are handled. With
// headLength 2 and a head now a, b, c, d it adds M[b][c] and M[c][d] and drops c and d from both
// pools. Position 0 has no incoming transition and adds nothing.
void SIntegerMatrixSumExpr::recomputeHead() {
  const SListDomain& d = list->domain;
  const std::int64_t size = d.headSize();
  for (std::int64_t p = headLength; p < size; ++p) {
    const std::uint32_t e = d.elementAt(static_cast<std::uint32_t>(p));
    auto inMax = std::find(maxPool.begin(), maxPool.end(), e);
    if (inMax != maxPool.end()) maxPool.erase(inMax);
    auto inMin = std::find(minPool.begin(), minPool.end(), e);
    if (inMin != minPool.end()) minPool.erase(inMin);
    if (p > 0) headSum = smatsum::add(headSum, transition(d.elementAt(static_cast<std::uint32_t>(p - 1)), e));
  }
  headLength = std::max(headLength, size);
  // Exclusions are removed by their own listener, which may come after
  // this one in a notification: the pools never keep an absent element.
  const std::size_t open = d.size() - d.headSize() - d.absentCount();
  // Both pools hold the same elements, so one size speaks for both, and the scan is skipped when
  // the count already agrees.
  if (minPool.size() != open) {
    const auto absent = [&d](std::uint64_t e) { return d.isAbsent(static_cast<std::uint32_t>(e)); };
    minPool.erase(std::remove_if(minPool.begin(), minPool.end(), absent), minPool.end());
    maxPool.erase(std::remove_if(maxPool.begin(), maxPool.end(), absent), maxPool.end());
  }
}

bool SIntegerMatrixSumExpr::lowerBound() {
  if (model->conflict != nullptr) return false;
  recomputeHead();
  const SListDomain& d = list->domain;
  const std::int64_t lo = minLength();
  const std::int64_t head = d.headSize();
  // Nothing more can be appended, so the head is the whole list and its cost is exact. This holds
  // for negative entries too, hence its place before the nonNegative test.
  if (maxLength() == head && lo <= head) return result->setMin(headSum);
  if (lo <= 1 || !nonNegative) return false;
  // With 2 ranked and 3 open elements, a minimum length of 6 cannot be met. Passing this test also
  // keeps k within the pool size, which the index k - 2 below depends on.
  if (lo > head + static_cast<std::int64_t>(minPool.size())) {
    // More elements are needed than the list can still take.
    list->fail();
    return true;
  }
  if (lo == head) return result->setMin(headSum);
  if (d.candidateCount() == 0) return false;
  bool changed = false;
  std::int64_t c = headSum;
  const std::uint32_t first = d.blocks.blockStart(SListDomain::kCandidates);
  const std::uint32_t end = d.blocks.blockEnd(SListDomain::kCandidates);
  if (head > 0) {
    const std::uint32_t last = d.last();
    std::int64_t cheapest = kSPlusInf;
    std::vector<std::uint32_t> pruned;
    for (std::uint32_t p = first; p < end; ++p) {
      const std::uint32_t x = d.elementAt(p);
      const std::int64_t m = transition(last, x);
      // Later transitions cost at least 0, so headSum + m is already a lower bound for any list
      // continuing with x. With headSum 10 and a result maximum of 14, a transition of 5 is pruned
      // and one of 3 stays. Removal waits until the walk over the candidate block is done.
      if (smatsum::add(headSum, m) > result->getMax()) pruned.push_back(x);
      cheapest = std::min(cheapest, m);
    }
    for (std::uint32_t x : pruned) changed |= list->removeCandidate(x);
    c = smatsum::add(c, cheapest);
  }
  // k elements are still to be appended. They bring k transitions after a ranked head but k - 1
  // into an empty one, where the first element has no predecessor.
  const std::int64_t k = lo - head;
  if (k >= 2) {
    // The next element must be a candidate, so its outgoing transition is charged at the least row
    // minimum among candidates only; t remembers which element supplied it.
    std::int64_t o = kSPlusInf;
    std::uint32_t t = kSListNoElement;
    for (std::uint32_t p = first; p < end; ++p) {
      const std::uint32_t x = d.elementAt(p);
      const std::int64_t v = rowRange(x).min;
      if (t == kSListNoElement || v < o) {
        o = v;
        t = x;
      }
    }
    c = smatsum::add(c, o);
    for (std::int64_t i = 0; i + 2 < k; ++i) {
      std::uint64_t e = minPool[static_cast<std::size_t>(i)];
      // t is already charged, so the next pool entry past the prefix stands in for it. With k = 4
      // and pool order a, t, b, c the loop charges a and b, and no element pays twice.
      if (e == t) e = minPool[static_cast<std::size_t>(k - 2)];
      c = smatsum::add(c, rowRange(static_cast<std::uint32_t>(e)).min);
    }
  }
  // A removal above may have raised a conflict; the result is then left alone.
  if (model->conflict != nullptr) return true;
  return result->setMin(c) || changed;
}

// Mirror of lowerBound at the greatest length. It needs non-negative entries because only then
// does the longest list cover the cost of the shorter ones.
bool SIntegerMatrixSumExpr::upperBound() {
  if (model->conflict != nullptr) return false;
  recomputeHead();
  const SListDomain& d = list->domain;
  const std::int64_t hi = maxLength();
  const std::int64_t head = d.headSize();
  // Fewer than two elements make no transition.
  if (hi < 2) return result->setMax(0);
  if (hi <= head) return result->setMax(headSum);
  if (!nonNegative || d.candidateCount() == 0) return false;
  bool changed = false;
  std::int64_t u = headSum;
  const std::uint32_t first = d.blocks.blockStart(SListDomain::kCandidates);
  const std::uint32_t end = d.blocks.blockEnd(SListDomain::kCandidates);
  if (head > 0) {
    const std::uint32_t last = d.last();
    std::int64_t dearest = kSMinusInf + 1;
    std::vector<std::uint32_t> pruned;
    for (std::uint32_t p = first; p < end; ++p) {
      const std::uint32_t x = d.elementAt(p);
      const std::int64_t m = transition(last, x);
      if (smatsum::add(headSum, m) > result->getMax()) pruned.push_back(x);
      dearest = std::max(dearest, m);
    }
    for (std::uint32_t x : pruned) changed |= list->removeCandidate(x);
    u = smatsum::add(u, dearest);
  }
  const std::int64_t k = hi - head;
  // With headSum 10, dearest 4, k = 3, a greatest candidate row maximum of 6 held by w and maxPool
  // maxima 8, 6 (w), 2, the sum is 10 + 4 + 6 + 8 = 28. k cannot exceed the pool size, since
  // maxLength counts only elements that are not absent.
  if (k >= 2) {
    std::int64_t top = kSMinusInf;
    std::uint32_t w = kSListNoElement;
    for (std::uint32_t p = first; p < end; ++p) {
      const std::uint32_t x = d.elementAt(p);
      const std::int64_t v = rowRange(x).max;
      if (w == kSListNoElement || v > top) {
        top = v;
        w = x;
      }
    }
    u = smatsum::add(u, top);
    for (std::int64_t i = 0; i + 2 < k; ++i) {
      std::uint64_t e = maxPool[static_cast<std::size_t>(i)];
      if (e == w) e = maxPool[static_cast<std::size_t>(k - 2)];
      u = smatsum::add(u, rowRange(static_cast<std::uint32_t>(e)).max);
    }
  }
  if (model->conflict != nullptr) return true;
  return result->setMax(u) || changed;
}

bool SIntegerMatrixSumExpr::pruneCandidates() {
  if (model->conflict != nullptr || !nonNegative) return false;
  recomputeHead();
  const SListDomain& d = list->domain;
  const std::int64_t bound = result->getMax();
  std::vector<std::uint32_t> pruned;
  const std::uint32_t first = d.blocks.blockStart(SListDomain::kCandidates);
  const std::uint32_t end = d.blocks.blockEnd(SListDomain::kCandidates);
  if (d.headSize() == 0) {
    // With an empty head, a candidate placed first pays for an outgoing transition only if a
    // second element must follow; a list of one costs 0 whatever its row.
    if (minLength() < 2) return false;
    for (std::uint32_t p = first; p < end; ++p) {
      if (rowRange(d.elementAt(p)).min > bound) pruned.push_back(d.elementAt(p));
    }
  } else {
    const std::uint32_t last = d.last();
    for (std::uint32_t p = first; p < end; ++p) {
      if (smatsum::add(headSum, transition(last, d.elementAt(p))) > bound) pruned.push_back(d.elementAt(p));
    }
  }
  bool changed = false;
  for (std::uint32_t x : pruned) changed |= list->removeCandidate(x);
  return changed;
}

bool SIntegerMatrixSumExpr::propagatePresence() {
  recomputeHead();
  const bool low = lowerBound();
  // upperBound stands on the left of || so that it runs even when the lower bound has already
  // changed something; the other routines keep the same order.
  return upperBound() || low;
}

bool SIntegerMatrixSumExpr::propagateOrder() {
  const bool low = lowerBound();
  return upperBound() || low;
}

bool SIntegerMatrixSumExpr::propagateResult() {
  // Pruning goes first so that both bounds are taken over the remaining candidates.
  const bool pruned = pruneCandidates();
  const bool low = lowerBound();
  return upperBound() || low || pruned;
}

void SIntegerMatrixSumExpr::propagateNext() {
  recomputeHead();
  // A new succession can turn a row range into a single value and so change the pool order.
  // recomputeHead runs before, so that ranked and absent elements are not sorted.
  sortPools();
  lowerBound();
  upperBound();
}

bool SIntegerMatrixSumExpr::propagateCount() {
  const std::int64_t newMin = sizeVar->getMin();
  const std::int64_t newMax = sizeVar->getMax();
  bool changed = false;
  if (newMax < 2) {
    changed = result->setMax(0);
  } else {
    // Each bound depends on one end of the size, so it is recomputed only when that end has
    // tightened.
    if (newMin > lastSizeMin) changed |= lowerBound();
    if (newMax < lastSizeMax) changed |= upperBound();
  }
  lastSizeMin = newMin;
  lastSizeMax = newMax;
  return changed;
}

void SIntegerMatrixSumExpr::initialPropagation() {
  const SListDomain& d = list->domain;
  minPool.clear();
  maxPool.clear();
  std::int32_t shared = -1;
  bool same = true;
  for (std::uint32_t e = 0; e < d.size(); ++e) {
    // Ranked elements are paid for in headSum and absent ones cost nothing, so neither enters a
    // pool.
    if (d.isAbsent(e) || d.isRanked(e)) continue;
    minPool.push_back(e);
    maxPool.push_back(e);
    const std::int32_t cls = matrix->classOf(static_cast<std::int32_t>(e));
    if (shared < 0) shared = cls;
    if (cls != shared) same = false;
  }
  uniform = 0;
  // When all open elements share one class, every transition between them costs that class's
  // diagonal entry. This stays true as elements leave the pools. It has to be settled before
  // sortPools, which reads rowRange.
  if (same && shared >= 0) {
    uniform = 1;
    uniformValue = matrix->rows[static_cast<std::size_t>(shared)][static_cast<std::size_t>(shared)];
  }
  sortPools();
  headSum = 0;
  for (std::uint32_t p = 1; p < d.headSize(); ++p) {
    headSum = smatsum::add(headSum, transition(d.elementAt(p - 1), d.elementAt(p)));
  }
  // Marks the head as counted, so that recomputeHead does not add it a second time.
  headLength = d.headSize();
  propagateResult();
  if (model->conflict != nullptr) return;

  std::vector<std::uint32_t> requiredElements;
  for (std::uint32_t e = 0; e < d.size(); ++e) {
    if (d.isRequired(e) || d.isRanked(e)) requiredElements.push_back(e);
  }
  const std::int64_t possible = static_cast<std::int64_t>(d.size()) - d.absentCount();
  // Set before the bound is computed because pathCost reads it.
  requiredIsWhole = static_cast<std::int64_t>(requiredElements.size()) == possible;
  // If optional elements may come between, direct costs are a valid lower bound only when no
  // detour is cheaper. With M[a][c] = 10, M[a][b] = 2 and M[b][c] = 3, an optional b lowers the
  // true cost from a to c to 5.
  if (requiredElements.size() < 3 || (!requiredIsWhole && !detoursCostMore)) return;
  HeldKarpBound bound(static_cast<std::uint32_t>(requiredElements.size()),
                      [this, &requiredElements](std::uint32_t i, std::uint32_t j) {
                        return pathCost(requiredElements[i], requiredElements[j]);
                      });
  const double value = bound.compute();
  // Minus infinity says nothing about the cost, so the result keeps its minimum.
  if (std::isinf(value) && value < 0) return;
  // The cost is an integer, so a bound of 12.2 means at least 13.
  result->setMin(ceilToInt64(value));
}

}  // namespace vorlan
