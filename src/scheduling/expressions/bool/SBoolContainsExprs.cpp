/*
 * Ties a boolean result to a membership test and propagates in both directions: what is known
 * about the operand decides the result, and a decided result prunes the operand. For the constant
 * array, propagate() rebuilds the window, runs the result side, then the operand side; afterwards
 * the listeners set up in attach() call the same routines one at a time. The operand-side routines
 * tighten lo and hi before reading them, while the result-side routines use the window as they
 * find it. The collection form follows the same two-way scheme without a window, asking the set or
 * list directly about one element.
 */
#include "scheduling/expressions/bool/SBoolContainsExprs.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SCollectionMembership.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// --- membership in a constant array ---------------------------------------------------

SBoolCstArrayContainsIntegerExpr::SBoolCstArrayContainsIntegerExpr(SModel& model, SConstantArray<long long>* a,
                                                                   SIntegerVar* operand)
    : SIntegerBoolExpr(model), array(a), x(operand) {
  if (x->kind() == SIntegerKind::Enumerated) enumView = static_cast<SIntegerEnumVar*>(x);
  // The sorted values must exist before any other method runs, because holds() does a binary
  // search on them and valueAt() indexes them by sorted position.
  array->prepareSortedIndex();
  presenceFromOperand(x, result);
}

long long SBoolCstArrayContainsIntegerExpr::valueAt(std::int32_t k) const {
  return array->sortedValues[static_cast<std::size_t>(k)];
}

bool SBoolCstArrayContainsIntegerExpr::holds(std::int64_t v) const {
  return std::binary_search(array->sortedValues.begin(), array->sortedValues.end(), static_cast<long long>(v));
}

// Scans from both ends for the outermost array values inside x's range. With values 1, 4, 6, 10
// and x in [3, 7], lo becomes 1 and hi becomes 2. A side that finds nothing is left untouched, so
// callers set both to kNoWindow first; an empty array, or one whose values are all below or all
// above the range, then leaves at least one marker in place.
void SBoolCstArrayContainsIntegerExpr::initWindow() {
  const std::int32_t n = array->size();
  const std::int64_t min = x->getMin();
  const std::int64_t max = x->getMax();
  for (std::int32_t k = 0; k < n; ++k) {
    if (valueAt(k) >= min) {
      lo = k;
      break;
    }
  }
  for (std::int32_t k = n - 1; k >= 0; --k) {
    if (valueAt(k) <= max) {
      hi = k;
      break;
    }
  }
}

// Moves the existing ends inward instead of scanning again, which is enough while x only shrinks.
// With values 1, 4, 6, 10, window 1..2 and x cut to [5, 7], lo steps over 4 to position 2 and hi
// stays at 2. Once the window is lost it stays lost until initWindow() runs again.
void SBoolCstArrayContainsIntegerExpr::tightenWindow() {
  if (noWindow()) return;
  const std::int64_t min = x->getMin();
  const std::int64_t max = x->getMax();
  while (valueAt(lo) < min) {
    ++lo;
    // Tested before the loop condition reads valueAt(lo) again, so lo cannot run past the end of
    // the array.
    if (lo > hi) {
      lo = hi = kNoWindow;
      return;
    }
  }
  std::int32_t p = hi;
  while (p > lo && valueAt(p) > max) --p;
  // If even the value at lo exceeds max, hi keeps its old position. Callers therefore still
  // compare the values at the window's ends with x's bounds.
  if (valueAt(p) <= max) hi = p;
}

void SBoolCstArrayContainsIntegerExpr::restore() {
  lo = hi = kNoWindow;
  initWindow();
}

std::string SBoolCstArrayContainsIntegerExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = contains(" + array->print(false) + ", " + x->print(false) + ")";
}

void SBoolCstArrayContainsIntegerExpr::attach() {
  using T = SBoolCstArrayContainsIntegerExpr;
  SModel& m = *model;
  if (x->isFixed()) {
    // Nothing can change any more: the result is decided once.
    if (!x->isPresent()) return;
    // A fixed x has one value, so a single lookup replaces the window and no listener is needed.
    if (holds(x->getMin())) {
      result->setMin(1);
    } else {
      result->setMax(0);
    }
    return;
  }
  // The result side is subscribed only while the result's value is still open. Enumerated and
  // range operands get different routines, chosen here once.
  if (!result->isFixed()) {
    SListener* onResult =
        enumView != nullptr
            ? m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResultIntegerEnumVar,
                                                             "propagateResultIntegerEnumVar"))
            : m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResultIntegerRangeVar,
                                                             "propagateResultIntegerRangeVar"));
    result->addPresenceListener(onResult);
    result->addBoundsListener(onResult);
    result->addFixedListener(onResult);
    x->addLazyListener(onResult);
  }
  SListener* onVariable = nullptr;
  if (enumView != nullptr) {
    onVariable = m.addListener(
        std::make_unique<SListenerB0<T>>(this, &T::propagateVariableIntegerEnumVar, "propagateVariableIntegerEnumVar"));
    x->addPresenceListener(onVariable);
    // An enumerated x can lose a value between its bounds, which a bounds listener alone would not
    // cover, so this form listens to the domain instead.
    enumView->addDomainListener(onVariable);
  } else {
    onVariable = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateVariableIntegerRangeVar,
                                                                "propagateVariableIntegerRangeVar"));
    x->addPresenceListener(onVariable);
    x->addBoundsListener(onVariable);
  }
  x->addFixedListener(onVariable);
  result->addLazyListener(onVariable);
}

// Starts from a fresh window because x may have changed since the last one was built. The result
// side goes first so that the operand side sees x already pruned, and a conflict raised there
// stops the second step.
void SBoolCstArrayContainsIntegerExpr::propagate() {
  lo = hi = kNoWindow;
  initWindow();
  pullResult();
  if (enumView != nullptr) {
    propagateResultIntegerEnumVar();
    if (model->conflict == nullptr) propagateVariableIntegerEnumVar();
  } else {
    propagateResultIntegerRangeVar();
    if (model->conflict == nullptr) propagateVariableIntegerRangeVar();
  }
}

bool SBoolCstArrayContainsIntegerExpr::propagateVariableIntegerRangeVar() {
  if (x->isAbsent()) {
    const bool changed = result->setAbsent();
    return propagateResultIntegerRangeVar() || changed;
  }
  bool changed = false;
  if (x->isPresent()) changed |= result->setPresent();
  tightenWindow();
  const std::int64_t min = x->getMin();
  const std::int64_t max = x->getMax();
  // False when no array value can lie in x's range: the window is gone, or one of its ends is
  // beyond the opposite bound of x. Values 1 and 10 with x in [3, 5] give lo = 1 and hi = 0, and
  // 10 > 5 settles it.
  if (noWindow() || valueAt(lo) > max || valueAt(hi) < min) {
    changed |= result->setMax(0);
  } else if (valueAt(lo) == min && valueAt(hi) == max) {
    bool covered = true;
    // The result is true only if each integer of x's range is in the array. Steps of 0 are
    // duplicates and steps of 1 are neighbours, so 3, 4, 4, 5 covers [3, 5], while 3, 5 leaves 4
    // out.
    for (std::int32_t k = lo; k < hi && covered; ++k) covered = valueAt(k + 1) - valueAt(k) <= 1;
    if (covered) changed |= result->setMin(1);
  }
  if (model->conflict != nullptr) return changed;
  // A range cannot drop a value from its middle, so an already false result must be applied again
  // whenever a bound of x lands on an array value.
  return propagateResultIntegerRangeVar() || changed;
}

bool SBoolCstArrayContainsIntegerExpr::propagateResultIntegerRangeVar() {
  bool changed = pullResult();
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  if (noWindow() || lo > hi) {
    // No array value lies in x's range: a true result empties x; a false
    // one asks nothing.
    if (boolIsTrue(result) && !noWindow()) changed |= x->setRange(valueAt(lo), valueAt(hi));
    return changed;
  }
  const long long a = valueAt(lo);
  const long long c = valueAt(hi);
  if (boolIsTrue(result)) {
    changed |= x->setMin(a);
    changed |= x->setMax(c);
  } else if (boolIsFalse(result)) {
    if (a == c) {
      // The window holds one distinct value, possibly repeated. It can be cut only when it sits on
      // a bound of x; strictly inside the range it stays until a bound reaches it.
      if (x->getMin() == a) {
        changed |= x->setMin(saturatingAdd(a, 1));
      } else if (x->getMax() == c) {
        changed |= x->setMax(saturatingSub(c, 1));
      }
      return changed;
    }
    // Forbidden values are stripped from x's ends a whole run at a time. With values 3, 4, 8, 9
    // and x in [3, 9], the lower run ends at 4 and moves the minimum to 5, the upper run starts at
    // 8 and moves the maximum to 7. If a run reaches the opposite bound, x has no allowed value
    // left and becomes absent.
    if (x->getMin() == a) {
      // The run of consecutive values from the window's start.
      std::int32_t k = lo;
      while (k < hi && valueAt(k + 1) - valueAt(k) <= 1) ++k;
      const long long r = valueAt(k);
      if (r >= x->getMax()) return x->setAbsent() || changed;
      changed |= x->setMin(saturatingAdd(r, 1));
    }
    if (x->getMax() == c) {
      std::int32_t k = hi;
      while (k > lo && valueAt(k) - valueAt(k - 1) <= 1) --k;
      const long long s = valueAt(k);
      if (s <= x->getMin()) return x->setAbsent() || changed;
      changed |= x->setMax(saturatingSub(s, 1));
    }
  }
  return changed;
}

bool SBoolCstArrayContainsIntegerExpr::propagateVariableIntegerEnumVar() {
  if (x->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (x->isPresent()) changed |= result->setPresent();
  tightenWindow();
  if (noWindow()) return result->setMax(0) || changed;
  // One merge pass over x's values and the window.
  const SEnumDomain& d = enumView->domain();
  // Counts the values of x found in the window. k does not advance on a match, so a repeated array
  // value is counted once. The walk stops early when x has values on both sides, since the result
  // is then undecided.
  std::uint64_t common = 0;
  bool outsideSeen = false;
  bool exhausted = false;
  std::int32_t k = lo;
  for (std::int64_t v = d.min; v <= d.max; v = d.nextValue(v + 1)) {
    while (k <= hi && valueAt(k) < v) ++k;
    if (k > hi) {
      exhausted = true;
      break;
    }
    if (valueAt(k) == v) {
      ++common;
    } else {
      outsideSeen = true;
    }
    if (outsideSeen && common > 0) break;
    if (v == d.max) break;
  }
  if (common == 0) return result->setMax(0) || changed;
  // True needs each value of x matched: x = {2, 5} against 2, 2, 5 gives common = 2, equal to the
  // domain's count. Unlike the range form, this routine does not go back to the result side,
  // because pruning an enumerated x can take out inner values at once.
  if (!outsideSeen && !exhausted && common == d.count()) changed |= result->setMin(1);
  return changed;
}

bool SBoolCstArrayContainsIntegerExpr::propagateResultIntegerEnumVar() {
  bool changed = pullResult();
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  if (noWindow()) {
    // The inverted range 1..-1 holds no value, which is how a true result empties x when no array
    // value is in reach.
    if (boolIsTrue(result)) changed |= x->setRange(1, -1);
    return changed;
  }
  if (boolIsTrue(result)) {
    const SEnumDomain& d = enumView->domain();
    // Values to drop are gathered first and removed in one call, so the domain does not change
    // while it is being walked.
    std::vector<std::int64_t> removed;
    std::int32_t k = lo;
    for (std::int64_t v = d.min; v <= d.max; v = d.nextValue(v + 1)) {
      while (k <= hi && valueAt(k) < v) ++k;
      if (k > hi || valueAt(k) != v) removed.push_back(v);
      if (v == d.max) break;
    }
    if (!removed.empty()) changed |= enumView->removeValueList(removed);
  } else if (boolIsFalse(result) && lo <= hi) {
    std::vector<std::int64_t> values;
    values.reserve(static_cast<std::size_t>(hi - lo + 1));
    for (std::int32_t k = lo; k <= hi; ++k) {
      // Equal values are adjacent in sorted order, so comparing with the last one pushed is enough
      // to skip duplicates.
      if (values.empty() || values.back() != valueAt(k)) values.push_back(valueAt(k));
    }
    changed |= enumView->removeValueList(values);
  }
  return changed;
}

// --- membership in a collection ----------------------------------------------------------

namespace scontains_detail {

using scollection::isExcluded;
using scollection::isRequired;

}  // namespace scontains_detail

template <class C>
SBoolCollectionContainsExp<C>::SBoolCollectionContainsExp(SModel& model, C* c, std::uint32_t element)
    : SIntegerBoolExpr(model), collection(c), e(element) {
  result->setPresent();
  ++collection->userCount;
}

template <class C>
int SBoolCollectionContainsExp<C>::exprKind() const {
  return std::is_same_v<C, SSetVar> ? 25 : 26;
}

template <class C>
std::string SBoolCollectionContainsExp<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = contains(" + collection->print(false) + ", " + std::to_string(e) + ")";
}

template <class C>
void SBoolCollectionContainsExp<C>::attach() {
  using T = SBoolCollectionContainsExp<C>;
  SModel& m = *model;
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagatePresence, "propagatePresence"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  // The set offers subscription methods while the list exposes its listener vectors, hence the
  // compile-time branch. The same presence listener goes on both the direct and the lazy list of
  // the collection.
  if constexpr (std::is_same_v<C, SSetVar>) {
    collection->subscribe(onPresence);
  } else {
    collection->presenceListeners.push_back(onPresence);
  }
  result->addBoundsListener(onResult);
  if constexpr (std::is_same_v<C, SSetVar>) {
    collection->subscribeLazy(onPresence);
  } else {
    collection->lazyPresenceListeners.push_back(onPresence);
  }
  result->addFixedListener(onResult);
}

template <class C>
void SBoolCollectionContainsExp<C>::initialPropagation() {
  propagatePresence();
  if (model->conflict == nullptr) propagateResult();
}

template <class C>
bool SBoolCollectionContainsExp<C>::propagatePresence() {
  // An element that is neither required nor excluded leaves the result open, and the routine
  // reports no change.
  if (scontains_detail::isRequired(*collection, e)) return result->setMin(1);
  if (scontains_detail::isExcluded(*collection, e)) return result->setMax(0);
  return false;
}

template <class C>
bool SBoolCollectionContainsExp<C>::propagateResult() {
  if (boolIsFalse(result)) return collection->exclude(e);
  if (boolIsTrue(result)) return collection->require(e);
  return false;
}

template class SBoolCollectionContainsExp<SSetVar>;
template class SBoolCollectionContainsExp<SListVar>;

}  // namespace vorlan
