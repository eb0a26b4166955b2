// The comparisons of one operand with a constant. Each routine follows the
// same frame: the presence rule first (the result exists exactly when the
// operand does), then the value rule of the comparison. The result is read
// through its two states: true when its minimum is 1, false when its
// maximum is 0.
#include "scheduling/expressions/bool/SBoolExprs.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "presolve/Interval.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace {

// Absolute step used for values around zero, where a purely relative change would shrink to
// nothing.
constexpr double kWidenStep = 2e-8;
constexpr double kWidenFactor = 1.0 - kWidenStep;

// Uses the stream's default precision of six significant digits, so 0.12345678 prints as 0.123457.
// The text is for reading, not for recovering the constant.
std::string boolExprDoubleText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The four subscription steps shared by the one-operand comparisons; X is
// an integer or a float variable.
template <class T, class X>
void attachBoolOperandAndResult(T* expression, X* x, SIntegerBoolVar* b) {
  SModel& model = *expression->model;
  // The model takes ownership of the listener and hands back a plain pointer, which can then be
  // put on several lists.
  auto* onOperand =
      model.addListener(std::make_unique<SListenerB0<T>>(expression, &T::propagateOperand, "propagateOperand"));
  auto* onResult =
      model.addListener(std::make_unique<SListenerB0<T>>(expression, &T::propagateResult, "propagateResult"));
  x->addPresenceListener(onOperand);
  x->addBoundsListener(onOperand);
  b->addPresenceListener(onResult);
  b->addBoundsListener(onResult);
  x->addFixedListener(onOperand);
  b->addFixedListener(onResult);
  // The lazy subscriptions are crossed: the operand's lazy list gets the result routine and the
  // result's gets the operand routine.
  x->addLazyListener(onResult);
  b->addLazyListener(onOperand);
}

}  // namespace

// Returns a slightly larger value by one of three rules. Up to kWidenFactor it adds the step,
// above that it divides by the factor, and below -1 it multiplies, which moves a negative number
// towards zero: -100 becomes about -99.999998. The rules agree where they meet, since kWidenFactor
// plus the step and kWidenFactor divided by itself both give 1. NaN and infinities come back
// unchanged.
double widenUp(double v) {
  if (std::isnan(v) || std::isinf(v)) return v;
  if (v >= -1.0 && v <= kWidenFactor) return v + kWidenStep;
  if (v > kWidenFactor) return v / kWidenFactor;
  return v * kWidenFactor;
}

// Mirror image of widenUp(): the result equals -widenUp(-v). That is why the limits of the
// additive zone are swapped, from -kWidenFactor to 1, and why multiplication and division change
// places.
double widenDown(double v) {
  if (std::isnan(v) || std::isinf(v)) return v;
  if (v >= -kWidenFactor && v <= 1.0) return v - kWidenStep;
  if (v > 1.0) return v * kWidenFactor;
  return v / kWidenFactor;
}

// --- integer comparisons with a constant ----------------------------------------

template <SCompare C>
SBoolIntegerCstExpr<C>::SBoolIntegerCstExpr(SModel& model, SIntegerVar* operand, std::int64_t constant)
    : SIntegerBoolExpr(model), x(operand), c(constant) {
  presenceFromOperand(x, result);
}

template <SCompare C>
std::string SBoolIntegerCstExpr<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  const std::string xs = x->print(false);
  const std::string cs = std::to_string(c);
  if constexpr (C == SCompare::Eq) return text + " = (" + xs + " == " + cs + ")";
  if constexpr (C == SCompare::Le) return text + " = (" + xs + " <= " + cs + ")";
  // Reached for Ge only, as the other two comparisons have returned; the constant is printed on
  // the left, as in 3 <= x.
  return text + " = (" + cs + " <= " + xs + ")";
}

template <SCompare C>
void SBoolIntegerCstExpr<C>::attach() {
  attachBoolOperandAndResult(this, x, result);
}

template <SCompare C>
void SBoolIntegerCstExpr<C>::initialPropagation() {
  // A result that is already decided narrows x first, so the operand side then compares c with the
  // reduced range.
  propagateResult();
  propagateOperand();
}

template <SCompare C>
bool SBoolIntegerCstExpr<C>::propagateOperand() {
  if (x->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (x->isPresent()) changed |= result->setPresent();
  const std::int64_t lo = x->getMin();
  const std::int64_t hi = x->getMax();
  if constexpr (C == SCompare::Eq) {
    // An empty range counts as "not equal", like a range that misses c. True needs both bounds on
    // c: with c = 5, [5, 5] is true, [6, 9] is false and [3, 9] stays open.
    if (hi < lo || c < lo || c > hi) {
      changed |= result->setMax(0);
    } else if (lo == c && hi == c) {
      changed |= result->setMin(1);
    }
    // A range loses c only at one of its ends: re-apply the exclusion each
    // time a bound reaches c.
    if (boolIsFalse(result)) {
      if (lo == c) changed |= x->setMin(saturatingAdd(c, 1));
      if (hi == c) changed |= x->setMax(saturatingSub(c, 1));
    }
  } else if constexpr (C == SCompare::Le) {
    // The whole range has to fall on one side of c. With c = 5, x in [6, 9] gives false, [2, 5]
    // gives true, and [3, 8] decides nothing.
    if (c < lo) {
      changed |= result->setMax(0);
    } else if (c >= hi) {
      changed |= result->setMin(1);
    }
  } else {
    // Same test from the other side: with c = 5, [1, 4] is false and [5, 9] is true, because
    // equality satisfies the comparison.
    if (hi < c) {
      changed |= result->setMax(0);
    } else if (lo >= c) {
      changed |= result->setMin(1);
    }
  }
  return changed;
}

template <SCompare C>
bool SBoolIntegerCstExpr<C>::propagateResult() {
  // The pull can change the result's presence or value, so it comes before the tests that depend
  // on them.
  bool changed = pullResult();
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  if constexpr (C == SCompare::Eq) {
    if (boolIsTrue(result)) return x->setRange(c, c) || changed;
    if (boolIsFalse(result)) {
      // Only a bound equal to c can move. With c = 5, [5, 9] becomes [6, 9], while [3, 9] is left
      // for propagateOperand() to trim once a bound arrives at 5.
      if (x->getMin() == c) changed |= x->setMin(saturatingAdd(c, 1));
      if (x->getMax() == c) changed |= x->setMax(saturatingSub(c, 1));
    }
  } else if constexpr (C == SCompare::Le) {
    if (boolIsTrue(result)) {
      changed |= x->setMax(c);
    } else if (boolIsFalse(result)) {
      // Over integers, not (x <= c) is x >= c + 1. The saturating addition keeps a constant at the
      // top of the 64-bit range from wrapping round to a very small minimum.
      changed |= x->setMin(saturatingAdd(c, 1));
    }
  } else {
    if (boolIsTrue(result)) {
      changed |= x->setMin(c);
    } else if (boolIsFalse(result)) {
      // Not (c <= x) is x <= c - 1, with saturation guarding the lowest constant in the same way.
      changed |= x->setMax(saturatingSub(c, 1));
    }
  }
  return changed;
}

// The member templates are defined in this source file, so each comparison used elsewhere needs
// its explicit instantiation here.
template class SBoolIntegerCstExpr<SCompare::Eq>;
template class SBoolIntegerCstExpr<SCompare::Le>;
template class SBoolIntegerCstExpr<SCompare::Ge>;

// --- enumerated equality with a constant ----------------------------------------

SBoolEnumEqCstExpr::SBoolEnumEqCstExpr(SModel& model, SIntegerEnumVar* operand, std::int64_t constant)
    : SIntegerBoolExpr(model), x(operand), c(constant) {
  presenceFromOperand(x, result);
}

std::string SBoolEnumEqCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = (" + x->print(false) + " == " + std::to_string(c) + ")";
}

void SBoolEnumEqCstExpr::attach() {
  using T = SBoolEnumEqCstExpr;
  auto* onOperand =
      model->addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateOperand, "propagateOperand"));
  auto* onResult = model->addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  // The value set can lose c in its middle: the operand side listens to
  // value removals rather than to bound moves.
  x->addPresenceListener(onOperand);
  x->addDomainListener(onOperand);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  x->addFixedListener(onOperand);
  result->addFixedListener(onResult);
  x->addLazyListener(onResult);
  result->addLazyListener(onOperand);
}

void SBoolEnumEqCstExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SBoolEnumEqCstExpr::propagateOperand() {
  if (x->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (x->isPresent()) changed |= result->setPresent();
  // Looks at the value set, so a hole is enough: x = {3, 7} with c = 5 gives false, although 5
  // lies between the bounds. If c is present, the result is true only when both bounds equal it.
  if (x->domain().contains(c)) {
    if (x->getMin() == c && x->getMax() == c) changed |= result->setMin(1);
  } else {
    changed |= result->setMax(0);
  }
  return changed;
}

bool SBoolEnumEqCstExpr::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  if (boolIsTrue(result)) {
    changed |= x->setRange(c, c);
  } else if (boolIsFalse(result)) {
    // The value is removed wherever it sits, so propagateOperand() does not have to repeat the
    // exclusion as the range form does.
    changed |= x->removeValue(c);
  }
  return changed;
}

// --- float comparisons with a constant ------------------------------------------

template <SCompare C>
SBoolFloatCstExpr<C>::SBoolFloatCstExpr(SModel& model, SFloatVar* operand, double constant)
    : SIntegerBoolExpr(model), x(operand), c(constant) {
  presenceFromOperand(x, result);
}

template <SCompare C>
std::string SBoolFloatCstExpr<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  const std::string xs = x->print(false);
  const std::string cs = boolExprDoubleText(c);
  if constexpr (C == SCompare::Le) return text + " = (" + xs + " <= " + cs + ")";
  return text + " = (" + cs + " <= " + xs + ")";
}

template <SCompare C>
void SBoolFloatCstExpr<C>::attach() {
  attachBoolOperandAndResult(this, x, result);
}

template <SCompare C>
void SBoolFloatCstExpr<C>::initialPropagation() {
  propagateResult();
  propagateOperand();
}

template <SCompare C>
bool SBoolFloatCstExpr<C>::propagateOperand() {
  if (x->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (x->isPresent()) changed |= result->setPresent();
  const double lo = x->getMin();
  const double hi = x->getMax();
  if constexpr (C == SCompare::Le) {
    // False needs lo strictly above c, while hi equal to c is enough for true. With c = 2.5, [2.6,
    // 4] is false, [1, 2.5] is true and [2, 3] stays open.
    if (lo > c) {
      changed |= result->setMax(0);
    } else if (hi <= c) {
      changed |= result->setMin(1);
    }
  } else {
    if (hi < c) {
      changed |= result->setMax(0);
    } else if (lo >= c) {
      changed |= result->setMin(1);
    }
  }
  return changed;
}

template <SCompare C>
bool SBoolFloatCstExpr<C>::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  // b false means the strict opposite: the excluded side starts at the
  // next representable double beyond c.
  if constexpr (C == SCompare::Le) {
    if (boolIsTrue(result)) {
      changed |= x->setMax(c);
    } else if (boolIsFalse(result)) {
      // Setting the minimum to c itself would keep c in the range, where x <= c still holds. One
      // representable step above makes lo > c, so propagateOperand() reaches the same false
      // answer.
      changed |= x->setMin(nextUp(c));
    }
  } else {
    if (boolIsTrue(result)) {
      changed |= x->setMin(c);
    } else if (boolIsFalse(result)) {
      // Same reasoning downwards: the new maximum is the last double below c, so hi < c holds
      // afterwards.
      changed |= x->setMax(nextDown(c));
    }
  }
  return changed;
}

// Floats are instantiated for the two inequalities only, which is why print() treats whatever is
// not Le as Ge.
template class SBoolFloatCstExpr<SCompare::Le>;
template class SBoolFloatCstExpr<SCompare::Ge>;

}  // namespace vorlan
