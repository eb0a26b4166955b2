/*
 * Ties an integer result to the size of a set or list variable, in both directions.
 * SCountCollection hides how each collection class counts, subscribes and takes requests, so
 * SIntegerCountExpr is written once for both. A change in the collection runs propagateOperand,
 * which narrows the result to the two counts and then goes on to propagateResult; a change in the
 * result's bounds runs propagateResult alone. That second step completes or empties the collection
 * once the result leaves no choice.
 */
#include "scheduling/expressions/integer/SIntegerCountExpr.h"

#include <cstdint>
#include <memory>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// What the size expression reads and asks of each collection class.
template <class C>
struct SCountCollection;

template <>
struct SCountCollection<SSetVar> {
  static constexpr int kKind = 31;
  static std::int64_t required(const SSetVar& s) { return s.getRequiredCount(); }
  static std::int64_t possible(const SSetVar& s) { return s.possibleCount(); }
  static void subscribe(SSetVar& s, SListener* listener) {
    s.subscribe(listener);
    s.subscribeLazy(listener);
  }
  // Excludes every element not required; true when a request was made.
  static bool excludeOthers(SSetVar& s) {
    bool changed = false;
    const std::uint32_t n = s.universeSize();
    for (std::uint32_t e = 0; e < n; ++e) {
      // The |= still makes the request when changed is already true; a short-circuiting || would
      // stop after the first element that changed.
      if (!s.isRequired(e)) changed |= s.exclude(e);
    }
    return changed;
  }
  // Requires every element not excluded; true when a request was made.
  static bool requireOthers(SSetVar& s) {
    bool changed = false;
    const std::uint32_t n = s.universeSize();
    for (std::uint32_t e = 0; e < n; ++e) {
      if (!s.isExcluded(e)) changed |= s.require(e);
    }
    return changed;
  }
};

template <>
struct SCountCollection<SListVar> {
  static constexpr int kKind = 32;
  static std::int64_t required(const SListVar& l) { return l.domain.requiredCount; }
  // The elements outside the excluded block.
  static std::int64_t possible(const SListVar& l) {
    // Excluding elements lowers this count and requiring them does not: with 5 elements, 1
    // excluded and 2 required, possible is 4 and required is 2.
    return static_cast<std::int64_t>(l.domain.size()) - l.domain.absentCount();
  }
  static void subscribe(SListVar& l, SListener* listener) {
    l.presenceListeners.push_back(listener);
    l.lazyPresenceListeners.push_back(listener);
  }
  static bool excludeOthers(SListVar& l) {
    bool changed = false;
    const std::uint32_t n = l.domain.size();
    for (std::uint32_t e = 0; e < n; ++e) {
      if (!l.domain.isRequired(e)) changed |= l.exclude(e);
    }
    return changed;
  }
  static bool requireOthers(SListVar& l) {
    bool changed = false;
    const std::uint32_t n = l.domain.size();
    for (std::uint32_t e = 0; e < n; ++e) {
      if (!l.domain.isExcluded(e)) changed |= l.require(e);
    }
    return changed;
  }
};

template <class C>
SIntegerCountExpr<C>::SIntegerCountExpr(SModel& model, C* operand) : SIntegerRangeExpr(model), collection(operand) {
  result->setPresent();
  sintexpr::applyRange(result, sintexpr::normalized(SCountCollection<C>::required(*collection),
                                                    SCountCollection<C>::possible(*collection)));
}

template <class C>
int SIntegerCountExpr<C>::exprKind() const {
  return SCountCollection<C>::kKind;
}

template <class C>
std::string SIntegerCountExpr<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = count(" + collection->print(false) + ")";
  return text;
}

template <class C>
void SIntegerCountExpr<C>::attach() {
  using Self = SIntegerCountExpr<C>;
  SModel& m = *model;
  SListener* onOperand =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateOperand, "propagateOperand"));
  SListener* onResult =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateResult, "propagateResult"));
  // Only bounds and fixing of the result are listened to, not its presence, which the constructor
  // has already settled.
  SCountCollection<C>::subscribe(*collection, onOperand);
  result->addBoundsListener(onResult);
  result->addFixedListener(onResult);
}

template <class C>
void SIntegerCountExpr<C>::initialPropagation() {
  // One call covers both directions, because propagateOperand ends in propagateResult.
  propagateOperand();
}

template <class C>
bool SIntegerCountExpr<C>::propagateOperand() {
  const std::int64_t required = SCountCollection<C>::required(*collection);
  const std::int64_t possible = SCountCollection<C>::possible(*collection);
  const bool changed = sintexpr::applyRange(result, sintexpr::normalized(required, possible));
  if (model->conflict != nullptr) return changed;
  // propagateResult stands first so that it runs even when the range step has already changed
  // something.
  return propagateResult() || changed;
}

template <class C>
bool SIntegerCountExpr<C>::propagateResult() {
  if (model->conflict != nullptr || result->isAbsent()) return false;
  const SIntRange r = result->getRange();
  if (r.empty()) return false;
  // With 2 required and 4 possible, a result cut to at most 2 excludes the two open elements,
  // while one raised to at least 4 requires them. A result of [2, 3] decides nothing, since it
  // does not tell which element goes.
  if (r.max == SCountCollection<C>::required(*collection)) return SCountCollection<C>::excludeOthers(*collection);
  if (r.min == SCountCollection<C>::possible(*collection)) return SCountCollection<C>::requireOthers(*collection);
  return false;
}

// These match the extern declarations in the header; another collection class needs its own
// SCountCollection specialization and an instantiation here.
template class SIntegerCountExpr<SSetVar>;
template class SIntegerCountExpr<SListVar>;

}  // namespace vorlan
