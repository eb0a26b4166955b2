// Weighted sums of booleans and of collection elements. Every propagation
// reads the open elements in ascending weight (the order is built once)
// and works on prefix sums of that order: with t open elements taken, the
// cheapest sum takes the t lightest and the dearest the t heaviest, and
// over a range of t both are convex, so their extremes are at the ends of
// the range or where the weights change sign. From there it bounds the
// result, narrows k to the counts some sum of which can meet the result's
// range, and forces an element false (true) when taking it (leaving it)
// cannot meet that range.
//
// Sums are exact in 128 bits and saturate to the engine's infinities when
// they reach a variable; k's bounds are clamped to [0, number of elements]
// before use, so a k beyond 32 bits or below 0 never wraps.
#include "scheduling/expressions/integer/SIntegerSumBoolConstExpr.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <type_traits>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace ssumbool {

using Wide = __int128;

std::int64_t saturate(Wide v) {
  if (v >= static_cast<Wide>(kSPlusInf)) return kSPlusInf;
  if (v <= static_cast<Wide>(kSMinusInf)) return kSMinusInf;
  return static_cast<std::int64_t>(v);
}

std::int64_t clampCount(std::int64_t v, std::int64_t n) { return std::clamp<std::int64_t>(v, 0, n); }

// The cheapest (or, with the weights given heaviest first, the dearest)
// sum of t elements taken from `sorted` without the one at position skip
// (-1: none), t in [lo, hi], lo <= hi. prefix[t] is the sum of the first t.
Wide bestWithout(const std::vector<Wide>& prefix, const std::vector<std::int64_t>& sorted, std::int64_t skip,
                 std::int64_t lo, std::int64_t hi, bool cheapest) {
  // The number of leading elements (without skip) that lower the sum (or
  // raise it): the unconstrained best count.
  auto sumOf = [&](std::int64_t t) -> Wide {
    if (skip < 0 || t <= skip) return prefix[static_cast<std::size_t>(t)];
    return prefix[static_cast<std::size_t>(t) + 1] - sorted[static_cast<std::size_t>(skip)];
  };
  // Count of helpful elements among the sorted ones, skip left out.
  std::int64_t helpful = 0;
  const auto n = static_cast<std::int64_t>(sorted.size());
  {
    // The helpful ones form a leading run: binary search its length.
    std::int64_t a = 0, b = n;
    while (a < b) {
      const std::int64_t mid = (a + b) / 2;
      const std::int64_t w = sorted[static_cast<std::size_t>(mid)];
      if (cheapest ? w < 0 : w > 0) {
        a = mid + 1;
      } else {
        b = mid;
      }
    }
    helpful = a;
    if (skip >= 0 && skip < helpful) --helpful;
  }
  return sumOf(std::clamp(helpful, lo, hi));
}

}  // namespace ssumbool

// --- element access ---------------------------------------------------------------------------

template <class C>
std::uint32_t SIntegerSumBoolConstExpr<C>::elementCount() const {
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    return static_cast<std::uint32_t>(elements.size());
  } else if constexpr (std::is_same_v<C, SSetVar*>) {
    return elements->universeSize();
  } else {
    return elements->domain.size();
  }
}

template <class C>
int SIntegerSumBoolConstExpr<C>::stateOf(std::uint32_t i) const {
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    const SIntegerVar* b = elements[i];
    // An absent boolean counts for nothing; an optional one at 1 may still
    // vanish, so only a present one at 1 is true.
    if (b->isAbsent() || b->getMax() <= 0) return 2;
    if (b->getMin() >= 1 && b->isPresent()) return 1;
    return 0;
  } else if constexpr (std::is_same_v<C, SSetVar*>) {
    return elements->isRequired(i) ? 1 : elements->isExcluded(i) ? 2 : 0;
  } else {
    return elements->domain.isRequired(i) ? 1 : elements->domain.isExcluded(i) ? 2 : 0;
  }
}

template <class C>
void SIntegerSumBoolConstExpr<C>::forceTrue(std::uint32_t i) {
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    elements[i]->setPresent();
    elements[i]->setMin(1);
  } else {
    elements->require(i);
  }
}

template <class C>
void SIntegerSumBoolConstExpr<C>::forceFalse(std::uint32_t i) {
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    elements[i]->setMax(0);
  } else {
    elements->exclude(i);
  }
}

template <class C>
std::int64_t SIntegerSumBoolConstExpr<C>::weightOf(std::uint32_t i) const {
  // Elements beyond the array weigh nothing.
  return static_cast<std::int32_t>(i) < weights->size() ? static_cast<std::int64_t>(weights->at(static_cast<std::int32_t>(i)))
                                                        : 0;
}

// --- construction, text, attach ------------------------------------------------------------------

template <class C>
SIntegerSumBoolConstExpr<C>::SIntegerSumBoolConstExpr(SModel& model, C list, SConstantArray<long long>* w,
                                                      SIntegerVar* k)
    : SIntegerRangeExpr(model), elements(list), weights(w), cardinality(k) {
  using ssumbool::Wide;
  result->setPresent();
  weights->prepareSortedIndex();
  const std::uint32_t n = elementCount();
  order.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return weightOf(a) < weightOf(b); });
  ascending.reserve(n);
  descending.reserve(n);
  openIds.reserve(n);
  prefixUp.reserve(static_cast<std::size_t>(n) + 1);
  prefixDown.reserve(static_cast<std::size_t>(n) + 1);
  std::int64_t wl = 0, wh = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    wl = std::min(wl, weightOf(i));
    wh = std::max(wh, weightOf(i));
  }
  std::int64_t m = n;
  if (k != nullptr) m = ssumbool::clampCount(k->getMax(), n);
  result->setRange(ssumbool::saturate(static_cast<Wide>(wl) * m), ssumbool::saturate(static_cast<Wide>(wh) * m));
}

template <class C>
int SIntegerSumBoolConstExpr<C>::exprKind() const {
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    return 18;
  } else if constexpr (std::is_same_v<C, SSetVar*>) {
    return 19;
  } else {
    return 20;
  }
}

template <class C>
std::string SIntegerSumBoolConstExpr<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    return text + " = sum((" + joinObjects(asObjects(elements), ", ") + "), " + weights->print(false) + ")";
  } else {
    return text + " = sum(" + elements->print(false) + ", " + weights->print(false) + ")";
  }
}

template <class C>
void SIntegerSumBoolConstExpr<C>::attach() {
  SModel& m = *model;
  using Self = SIntegerSumBoolConstExpr<C>;
  auto* all = m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateAll, "propagateAll"));
  if (!result->isFixed()) {
    result->addBoundsListener(all);
    result->addFixedListener(all);
  }
  if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
    for (SIntegerVar* b : elements) {
      if (b->isFixed()) continue;
      b->addPresenceListener(all);
      b->addBoundsListener(all);
      b->addFixedListener(all);
    }
  } else if constexpr (std::is_same_v<C, SSetVar*>) {
    if (!elements->isFixed()) {
      elements->subscribe(all);
      elements->subscribeLazy(all);
    }
    if (cardinality == nullptr) cardinality = elements->countResult;
  } else {
    if (!elements->isFixed()) {
      elements->presenceListeners.push_back(all);
      elements->lazyPresenceListeners.push_back(all);
    }
    if (cardinality == nullptr) cardinality = elements->sizeVar;
  }
  if (cardinality != nullptr && !cardinality->isFixed()) {
    cardinality->addBoundsListener(all);
    cardinality->addFixedListener(all);
  }
}

// --- propagation ---------------------------------------------------------------------------------

template <class C>
void SIntegerSumBoolConstExpr<C>::propagateAll() {
  using ssumbool::Wide;
  if (model->conflict != nullptr) return;
  const auto n = static_cast<std::int64_t>(elementCount());
  // The open elements by ascending weight, the true ones' sum and count.
  ascending.clear();
  openIds.clear();
  Wide sumTrue = 0;
  std::int64_t nbTrue = 0, nbFalse = 0;
  for (std::uint32_t i : order) {
    const int state = stateOf(i);
    if (state == 1) {
      sumTrue += weightOf(i);
      ++nbTrue;
    } else if (state == 2) {
      ++nbFalse;
    } else {
      ascending.push_back(weightOf(i));
      openIds.push_back(i);
    }
  }
  const auto open = static_cast<std::int64_t>(ascending.size());
  std::int64_t kLo = 0, kHi = n;
  if (cardinality != nullptr) {
    if (cardinality->isAbsent()) return;
    kLo = ssumbool::clampCount(cardinality->getMin(), n);
    kHi = ssumbool::clampCount(cardinality->getMax(), n);
  }
  kLo = std::max(kLo, nbTrue);
  kHi = std::min(kHi, n - nbFalse);
  if (kHi < kLo) {
    result->setRange(1, -1);
    return;
  }
  if (cardinality != nullptr) cardinality->setRange(kLo, kHi);
  // prefixUp[t]: the t lightest open weights; prefixDown[t]: the t heaviest.
  descending.assign(ascending.rbegin(), ascending.rend());
  prefixUp.assign(static_cast<std::size_t>(open) + 1, 0);
  prefixDown.assign(static_cast<std::size_t>(open) + 1, 0);
  for (std::int64_t t = 0; t < open; ++t) {
    prefixUp[static_cast<std::size_t>(t) + 1] = prefixUp[static_cast<std::size_t>(t)] + ascending[static_cast<std::size_t>(t)];
    prefixDown[static_cast<std::size_t>(t) + 1] =
        prefixDown[static_cast<std::size_t>(t)] + descending[static_cast<std::size_t>(t)];
  }
  std::int64_t a = kLo - nbTrue;
  std::int64_t b = kHi - nbTrue;
  auto bounds = [&](std::int64_t lo, std::int64_t hi) {
    const Wide least = sumTrue + ssumbool::bestWithout(prefixUp, ascending, -1, lo, hi, true);
    const Wide most = sumTrue + ssumbool::bestWithout(prefixDown, descending, -1, lo, hi, false);
    return std::pair<Wide, Wide>(least, most);
  };
  auto [least, most] = bounds(a, b);
  result->setRange(ssumbool::saturate(least), ssumbool::saturate(most));
  if (result->isAbsent() || model->conflict != nullptr) return;
  const Wide A = result->getMin();
  const Wide B = result->getMax();
  // The counts of open elements some sum of which can meet [A, B].
  std::int64_t jLo = -1, jHi = -1;
  for (std::int64_t j = a; j <= b; ++j) {
    if (sumTrue + prefixUp[static_cast<std::size_t>(j)] > B || sumTrue + prefixDown[static_cast<std::size_t>(j)] < A)
      continue;
    if (jLo < 0) jLo = j;
    jHi = j;
  }
  if (jLo < 0) {
    result->setRange(1, -1);
    return;
  }
  a = jLo;
  b = jHi;
  if (cardinality != nullptr) cardinality->setRange(nbTrue + a, nbTrue + b);
  std::tie(least, most) = bounds(a, b);
  result->setRange(ssumbool::saturate(least), ssumbool::saturate(most));
  if (model->conflict != nullptr) return;
  // Forcing: an element whose taking (or leaving) cannot meet [A, B].
  for (std::int64_t p = 0; p < open && model->conflict == nullptr; ++p) {
    const std::uint32_t id = openIds[static_cast<std::size_t>(p)];
    const std::int64_t w = ascending[static_cast<std::size_t>(p)];
    const std::int64_t q = open - 1 - p;  // its place among the heaviest first
    bool canBeTrue = b >= 1;
    if (canBeTrue) {
      const std::int64_t lo = std::max<std::int64_t>(a - 1, 0), hi = b - 1;
      const Wide takenLeast = sumTrue + w + ssumbool::bestWithout(prefixUp, ascending, p, lo, hi, true);
      const Wide takenMost = sumTrue + w + ssumbool::bestWithout(prefixDown, descending, q, lo, hi, false);
      canBeTrue = takenLeast <= B && takenMost >= A;
    }
    bool canBeFalse = a <= open - 1;
    if (canBeFalse) {
      const std::int64_t lo = a, hi = std::min(b, open - 1);
      const Wide leftLeast = sumTrue + ssumbool::bestWithout(prefixUp, ascending, p, lo, hi, true);
      const Wide leftMost = sumTrue + ssumbool::bestWithout(prefixDown, descending, q, lo, hi, false);
      canBeFalse = leftLeast <= B && leftMost >= A;
    }
    if (!canBeTrue && !canBeFalse) {
      result->setRange(1, -1);
      return;
    }
    if (!canBeTrue) forceFalse(id);
    if (!canBeFalse) {
      if constexpr (std::is_same_v<C, std::vector<SIntegerVar*>>) {
        if (elements[id]->isAbsent()) {
          result->setRange(1, -1);
          return;
        }
      }
      forceTrue(id);
    }
  }
}

template class SIntegerSumBoolConstExpr<std::vector<SIntegerVar*>>;
template class SIntegerSumBoolConstExpr<SSetVar*>;
template class SIntegerSumBoolConstExpr<SListVar*>;

}  // namespace vorlan
