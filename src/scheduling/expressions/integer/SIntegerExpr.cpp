// The one-operand integer expressions: value or default, absolute value,
// square and the three roundings of a float operand.
//
// Every routine narrows through the variables' setters and answers whether
// one of them changed something; an emptied optional variable becomes
// absent and an emptied present one fails, as the setters decide, so the
// routines never test for a conflict themselves.
#include "scheduling/expressions/integer/SIntegerExpr.h"

#include <algorithm>
#include <memory>

#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sintexpr {

bool applyRange(SIntegerVar* var, SIntRange range) {
  if (range.empty()) return var->setRange(1, -1);
  return var->setRange(range.min, range.max);
}

// The listeners of a one-operand expression: propagateOperand on the
// operand's presence, bounds and fixed lists, propagateResult on the
// result's; each as the lazy listener of the other side.
template <class E, class V>
void attachUnary(E* e, V* x) {
  SModel& model = *e->model;
  SListener* onOperand =
      model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateOperand, "propagateOperand"));
  SListener* onResult = model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateResult, "propagateResult"));
  x->addPresenceListener(onOperand);
  x->addBoundsListener(onOperand);
  e->result->addPresenceListener(onResult);
  e->result->addBoundsListener(onResult);
  x->addFixedListener(onOperand);
  e->result->addFixedListener(onResult);
  x->addLazyListener(onResult);
  e->result->addLazyListener(onOperand);
}

// The integer roots of r: the t with t * t in r, as a range (empty when r
// holds no square).
SIntRange integerRootRange(SIntRange r) {
  if (r.empty()) return SIntRange{};
  const DoubleInterval roots = sqrtInterval(makeDoubleInterval(int64ToDouble(r.min), int64ToDouble(r.max)));
  const Int64Interval whole = toIntInterval(roots);
  if (whole.isEmpty()) return SIntRange{};
  return SIntRange{whole.lo, whole.hi};
}

// The cut shared by abs and square: x's values have magnitudes in m
// (m.min > 0), so x lies in m or in -m; a side that x's range misses is
// dropped, and nothing is cut while x reaches both.
bool cutBySides(SIntegerVar* x, SIntRange m) {
  if (x->getMin() > negateBound(m.min)) return applyRange(x, m);
  if (x->getMax() >= m.min) return false;
  return applyRange(x, normalized(negateBound(m.max), negateBound(m.min)));
}

}  // namespace sintexpr

SIntRange absRange(SIntRange range) {
  if (range.empty()) return SIntRange{};
  if (range.min > 0) return range;
  if (range.max <= 0) return sintexpr::normalized(sintexpr::negateBound(range.max), sintexpr::negateBound(range.min));
  return SIntRange{0, std::max(sintexpr::negateBound(range.min), range.max)};
}

SIntRange squareRange(SIntRange range) {
  if (range.empty()) return SIntRange{};
  const std::int64_t a = multiplyInt64Saturated(range.min, range.min);
  const std::int64_t b = multiplyInt64Saturated(range.max, range.max);
  if (range.min < 0 && range.max > 0) return SIntRange{0, std::max(a, b)};
  return SIntRange{std::min(a, b), std::max(a, b)};
}

// --- value or default ------------------------------------------------------

SIntegerValueExpr::SIntegerValueExpr(SModel& model, SIntegerVar* operand, std::int64_t defaultValue)
    : SIntegerRangeExpr(model), x(operand), d(defaultValue) {
  result->setPresent();
  const SIntRange range = x->getRange();
  if (range.empty() || x->isAbsent()) {
    result->setRange(d, d);
  } else {
    result->setRange(std::min(range.min, d), std::max(range.max, d));
  }
}

std::string SIntegerValueExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + x->print(false) + " | " + std::to_string(d);
  return text;
}

void SIntegerValueExpr::attach() { sintexpr::attachUnary(this, x); }

void SIntegerValueExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SIntegerValueExpr::propagateOperand() {
  if (x->isAbsent()) return result->setRange(d, d);
  const SIntRange range = x->getRange();
  if (x->isPresent()) return sintexpr::applyRange(result, range);
  if (range.empty()) return result->setRange(d, d);
  return result->setRange(std::min(range.min, d), std::max(range.max, d));
}

bool SIntegerValueExpr::propagateResult() {
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  const SIntRange r = result->getRange();
  if (r.empty() || d < r.min || d > r.max) changed |= x->setPresent();
  changed |= sintexpr::applyRange(x, r);
  return changed;
}

// --- absolute value ----------------------------------------------------------

SIntegerAbsExpr::SIntegerAbsExpr(SModel& model, SIntegerVar* operand) : SIntegerRangeExpr(model), x(operand) {
  sintexpr::applyRange(result, absRange(x->getRange()));
  presenceFromOperand(x, result);
}

std::string SIntegerAbsExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = abs(" + x->print(false) + ")";
  return text;
}

void SIntegerAbsExpr::attach() { sintexpr::attachUnary(this, x); }

void SIntegerAbsExpr::initialPropagation() {
  result->setMin(0);
  propagateResult();
  propagateOperand();
}

bool SIntegerAbsExpr::propagateOperand() {
  bool changed = false;
  if (x->isAbsent()) return result->setAbsent();
  if (x->isPresent()) changed |= result->setPresent();
  changed |= sintexpr::applyRange(result, absRange(x->getRange()));
  if (result->getMin() <= 0) return changed;
  changed |= sintexpr::cutBySides(x, result->getRange());
  return changed;
}

bool SIntegerAbsExpr::propagateResult() {
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) return changed | x->setAbsent();
  if (result->isPresent()) changed |= x->setPresent();
  const SIntRange r = result->getRange();
  changed |= sintexpr::applyRange(x, sintexpr::normalized(sintexpr::negateBound(r.max), r.max));
  if (r.min <= 0) return changed;
  changed |= sintexpr::cutBySides(x, r);
  return changed;
}

// --- square ------------------------------------------------------------------

SIntegerSquareExpr::SIntegerSquareExpr(SModel& model, SIntegerVar* operand) : SIntegerRangeExpr(model), x(operand) {
  sintexpr::applyRange(result, squareRange(x->getRange()));
  presenceFromOperand(x, result);
}

std::string SIntegerSquareExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + x->print(false) + " ^ 2";
  return text;
}

void SIntegerSquareExpr::attach() { sintexpr::attachUnary(this, x); }

void SIntegerSquareExpr::initialPropagation() {
  result->setMin(0);
  propagateResult();
  propagateOperand();
}

bool SIntegerSquareExpr::propagateOperand() {
  bool changed = false;
  if (x->isAbsent()) return result->setAbsent();
  if (x->isPresent()) changed |= result->setPresent();
  changed |= sintexpr::applyRange(result, squareRange(x->getRange()));
  if (result->getMin() <= 0) return changed;
  changed |= sintexpr::cutBySides(x, sintexpr::integerRootRange(result->getRange()));
  return changed;
}

bool SIntegerSquareExpr::propagateResult() {
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) return changed | x->setAbsent();
  if (result->isPresent()) changed |= x->setPresent();
  const SIntRange s = sintexpr::integerRootRange(result->getRange());
  changed |= sintexpr::applyRange(result, squareRange(s));
  changed |= sintexpr::applyRange(x, s.empty() ? s : sintexpr::normalized(sintexpr::negateBound(s.max), s.max));
  if (s.empty() || s.min <= 0) return changed;
  changed |= sintexpr::cutBySides(x, s);
  return changed;
}

// --- floor, ceiling, rounding ---------------------------------------------------

namespace sintexpr {

template <SRounding R>
std::int64_t roundBound(double v) {
  if constexpr (R == SRounding::Floor) return floorToInt64(v);
  if constexpr (R == SRounding::Ceil) return ceilToInt64(v);
  return floorToInt64(v + 0.5);
}

}  // namespace sintexpr

template <SRounding R>
SIntegerRoundingExpr<R>::SIntegerRoundingExpr(SModel& model, SFloatVar* operand)
    : SIntegerRangeExpr(model), x(operand) {
  result->setMin(sintexpr::roundBound<R>(x->getMin()));
  result->setMax(sintexpr::roundBound<R>(x->getMax()));
  presenceFromOperand(x, result);
}

template <SRounding R>
std::string SIntegerRoundingExpr<R>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  const char* name = R == SRounding::Floor ? " = floor(" : R == SRounding::Ceil ? " = ceil(" : " = round(";
  return text + name + x->print(false) + ")";
}

template <SRounding R>
void SIntegerRoundingExpr<R>::attach() {
  sintexpr::attachUnary(this, x);
}

template <SRounding R>
void SIntegerRoundingExpr<R>::initialPropagation() {
  propagateResult();
  propagateOperand();
}

template <SRounding R>
bool SIntegerRoundingExpr<R>::propagateOperand() {
  bool changed = false;
  if (x->isAbsent()) return result->setAbsent();
  if (x->isPresent()) changed |= result->setPresent();
  const std::int64_t lo = sintexpr::roundBound<R>(x->getMin());
  const std::int64_t hi = sintexpr::roundBound<R>(x->getMax());
  if (x->isFixed()) {
    // One value for both bounds: the fixed value as the rounding reads it
    // (floor reads the maximum, ceil and round the minimum). The range of a
    // value fixed by the float tolerance may still straddle a rounding
    // threshold, and the bounds that the result puts on x sit right at those
    // thresholds: when the reading falls outside the result's range while
    // another image of x's range lies inside, the nearest such image is
    // taken instead of failing on values x still holds.
    std::int64_t k = R == SRounding::Floor ? hi : lo;
    const std::int64_t inLo = std::max(lo, result->getMin());
    const std::int64_t inHi = std::min(hi, result->getMax());
    if (inLo <= inHi) k = std::clamp(k, inLo, inHi);
    changed |= result->setMin(k);
    changed |= result->setMax(k);
    return changed;
  }
  changed |= result->setMin(lo);
  changed |= result->setMax(hi);
  return changed;
}

template <SRounding R>
bool SIntegerRoundingExpr<R>::propagateResult() {
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) return changed | x->setAbsent();
  if (result->isPresent()) changed |= x->setPresent();
  const std::int64_t a = result->getMin();
  const std::int64_t b = result->getMax();
  if (a > kSMinusInf) {
    double lo;
    if constexpr (R == SRounding::Floor) {
      lo = int64ToDouble(a) - 1e-6;
    } else if constexpr (R == SRounding::Ceil) {
      lo = int64ToDouble(a - 1) + 1e-6;
    } else {
      lo = (int64ToDouble(a) - 0.5) - 1e-6;
    }
    changed |= x->setMin(lo);
  }
  if (b < kSPlusInf) {
    double hi;
    if constexpr (R == SRounding::Floor) {
      hi = int64ToDouble(b + 1) - 1e-6;
    } else if constexpr (R == SRounding::Ceil) {
      hi = int64ToDouble(b) + 1e-6;
    } else {
      hi = (int64ToDouble(b) + 0.5) - 1e-6;
    }
    changed |= x->setMax(hi);
  }
  return changed;
}

template class SIntegerRoundingExpr<SRounding::Floor>;
template class SIntegerRoundingExpr<SRounding::Ceil>;
template class SIntegerRoundingExpr<SRounding::Round>;

}  // namespace vorlan
