// Minimum and maximum of constant values over a collection. Each call goes
// once over the elements in the array's ascending order (built once, equal
// values by index):
// - a required element makes R present, an empty collection makes it
//   absent, and an absent R excludes every element;
// - for the minimum, R lies between the cheapest element that can still
//   belong and the cheapest required one (or, without one, the dearest that
//   can belong); the maximum mirrors it;
// - back from R, the minimum excludes every element cheaper than R's
//   minimum (the maximum: dearer than R's maximum); a required one there
//   while R is present fails R;
// - a present R with a single element left requires that element.
#include "scheduling/expressions/integer/SIntegerCollectionConstMinMaxExprs.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

template <class C, bool Max>
SIntegerCollectionConstExtremumExpr<C, Max>::SIntegerCollectionConstExtremumExpr(SModel& model, C* c,
                                                                                 SConstantArray<long long>* a)
    : SIntegerRangeExpr(model), collection(c), array(a) {
  if (elementCount() > static_cast<std::uint32_t>(std::max<std::int32_t>(a->size(), 0))) {
    throw SError("The values of an extremum over a collection do not cover its elements.");
  }
  ++collection->userCount;
  a->prepareSortedIndex();
  if (a->size() > 0) sintexpr::applyRange(result, sintexpr::normalized(a->minValue, a->maxValue));
}

template <class C, bool Max>
std::uint32_t SIntegerCollectionConstExtremumExpr<C, Max>::elementCount() const {
  if constexpr (std::is_same_v<C, SSetVar>) {
    return collection->universeSize();
  } else {
    return collection->domain.size();
  }
}

template <class C, bool Max>
bool SIntegerCollectionConstExtremumExpr<C, Max>::required(std::uint32_t e) const {
  if (e >= elementCount()) return false;
  if constexpr (std::is_same_v<C, SSetVar>) {
    return collection->isRequired(e);
  } else {
    return collection->domain.isRequired(e);
  }
}

template <class C, bool Max>
bool SIntegerCollectionConstExtremumExpr<C, Max>::excluded(std::uint32_t e) const {
  if (e >= elementCount()) return true;
  if constexpr (std::is_same_v<C, SSetVar>) {
    return collection->isExcluded(e);
  } else {
    return collection->domain.isExcluded(e);
  }
}

template <class C, bool Max>
int SIntegerCollectionConstExtremumExpr<C, Max>::exprKind() const {
  return (Max ? 29 : 27) + (std::is_same_v<C, SSetVar> ? 0 : 1);
}

template <class C, bool Max>
std::string SIntegerCollectionConstExtremumExpr<C, Max>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + (Max ? " = max(" : " = min(") + collection->print(false) + ", " + array->print(false) + ")";
}

template <class C, bool Max>
void SIntegerCollectionConstExtremumExpr<C, Max>::attach() {
  using Self = SIntegerCollectionConstExtremumExpr<C, Max>;
  SModel& m = *model;
  SListener* all = m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateAll, "propagateAll"));
  if constexpr (std::is_same_v<C, SSetVar>) {
    collection->subscribe(all);
    collection->subscribeLazy(all);
  } else {
    collection->presenceListeners.push_back(all);
    collection->lazyPresenceListeners.push_back(all);
  }
  result->addBoundsListener(all);
  result->addFixedListener(all);
  result->addPresenceListener(all);
}

template <class C, bool Max>
void SIntegerCollectionConstExtremumExpr<C, Max>::propagateAll() {
  if (model->conflict != nullptr) return;
  const std::uint32_t n = elementCount();
  auto excludeAll = [&] {
    for (std::uint32_t e = 0; e < n && model->conflict == nullptr; ++e) collection->exclude(e);
  };
  if (result->isAbsent()) {
    excludeAll();
    return;
  }
  const auto& order = array->sortedIndex;
  // The scan visits the elements cheapest first for the minimum, dearest
  // first for the maximum: "first" below means first in that direction.
  const auto count = static_cast<std::int64_t>(order.size());
  auto at = [&](std::int64_t k) {
    return static_cast<std::uint32_t>(order[static_cast<std::size_t>(Max ? count - 1 - k : k)]);
  };
  auto valueOf = [&](std::uint32_t e) { return static_cast<std::int64_t>(array->at(static_cast<std::int32_t>(e))); };
  // Below R's minimum for the minimum (above R's maximum for the maximum).
  auto beyond = [&](std::int64_t v) { return Max ? v > result->getMax() : v < result->getMin(); };
  // Back from R: the elements on the wrong side of R's near bound.
  for (std::int64_t k = 0; k < count; ++k) {
    const std::uint32_t e = at(k);
    if (e >= n) continue;
    const std::int64_t v = valueOf(e);
    if (!beyond(v)) break;
    if (excluded(e)) continue;
    // A required element makes the collection non-empty, so R is
    // present, yet the element is on the wrong side of R's bound.
    if (required(e)) {
      result->fail();
      return;
    }
    collection->exclude(e);
    if (model->conflict != nullptr) return;
  }
  // The supports: the first element that can belong, the first required
  // one, the last one that can belong, and how many can belong. Elements
  // whose exclusion was just requested are still read as they were: the
  // bound is then weaker, and the next call tightens it.
  std::int64_t firstPossible = -1, firstRequired = -1, lastPossible = -1, possible = 0;
  for (std::int64_t k = 0; k < count; ++k) {
    const std::uint32_t e = at(k);
    if (excluded(e) || beyond(valueOf(e))) continue;
    ++possible;
    if (firstPossible < 0) firstPossible = k;
    if (firstRequired < 0 && required(e)) firstRequired = k;
    lastPossible = k;
  }
  if (firstRequired >= 0) {
    result->setPresent();
    if (model->conflict != nullptr) return;
  }
  if (firstPossible < 0) {
    // Nothing can belong: the collection is empty and R absent.
    result->setAbsent();
    if (model->conflict == nullptr) excludeAll();
    return;
  }
  const std::int64_t near = valueOf(at(firstPossible));
  const std::int64_t far = valueOf(at(firstRequired >= 0 ? firstRequired : lastPossible));
  if constexpr (Max) {
    sintexpr::applyRange(result, sintexpr::normalized(far, near));
  } else {
    sintexpr::applyRange(result, sintexpr::normalized(near, far));
  }
  if (model->conflict != nullptr || result->isAbsent()) return;
  if (result->isPresent() && possible == 1) collection->require(at(firstPossible));
}

template class SIntegerCollectionConstExtremumExpr<SSetVar, false>;
template class SIntegerCollectionConstExtremumExpr<SListVar, false>;
template class SIntegerCollectionConstExtremumExpr<SSetVar, true>;
template class SIntegerCollectionConstExtremumExpr<SListVar, true>;

}  // namespace vorlan
