// The float expression base, the value-or-default expression and the
// two-operand sum, product and quotient.
//
// The range rules use the outward-rounded interval operations of the
// presolve (sums, products and quotients computed under rounding toward
// minus infinity, the upper ends through negated operands). Each routine
// holds that rounding mode for its own duration, so that a bound is never
// rounded inward, whatever mode its caller runs in.
#include "scheduling/expressions/float/SFloatExpr.h"

#include <memory>
#include <sstream>

#include "algorithms/Sat2.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/float/SFloatListeners.h"

namespace vorlan {

namespace sfloatexpr {

// Gives a snapshot of the bounds: narrowing the variable afterwards does not change the interval,
// so the rules below read the result's range again once they have narrowed it.
DoubleInterval rangeOf(const SFloatVar* var) {
  const SFloatRange r = var->getRange();
  return makeDoubleInterval(r.min, r.max);
}

// An empty interval is passed on as the reversed pair (1, -1), whatever ends it holds, so setRange
// gets a minimum above its maximum. The returned flag is setRange's own, which callers gather into
// their "changed".
bool applyRange(SFloatVar* var, DoubleInterval r) {
  if (r.isEmpty()) return var->setRange(1.0, -1.0);
  return var->setRange(r.lo, r.hi);
}

// The two listener routines of a two-operand class: the presence steps,
// then the class's range rule unless they ended it.
template <class E>
bool fromOperands(E& e) {
  const DownwardScope rounding;
  bool go = false;
  const bool changed = e.presenceFromOperandsPart(go);
  if (!go) return changed;
  // The rule stands first in the "or" because the reverse order would skip it whenever a presence
  // step had already changed something.
  return e.rangeRule() || changed;
}

// Differs from fromOperands only in the presence step. The range rule is the same, so either
// listener narrows the result and, where permitted, both operands.
template <class E>
bool fromResult(E& e) {
  const DownwardScope rounding;
  bool go = false;
  const bool changed = e.presenceFromResultPart(go);
  if (!go) return changed;
  return e.rangeRule() || changed;
}

// The text of a two-operand class: " = x <op> y" after the head.
std::string binaryText(const SFloatBinaryFloatExpr& e, const char* op, bool verbose) {
  std::string text = exprPrintHead(e, *e.result, verbose);
  // Operands are printed in their short form, so a nested expression is not spelled out again
  // inside this one.
  if (verbose) text += " = " + e.x->print(false) + op + e.y->print(false);
  return text;
}

}  // namespace sfloatexpr

// The result is present exactly when both operands are. With x present and y undecided nothing
// follows yet, and false is returned. Nothing is pushed back to the operands here.
bool floatPresenceFromOperands(SFloatVar* x, SFloatVar* y, SFloatVar* result) {
  if (x->isPresent() && y->isPresent()) return result->setPresent();
  if (x->isAbsent() || y->isAbsent()) return result->setAbsent();
  return false;
}

bool floatPresenceFromOperand(SFloatVar* x, SFloatVar* result) {
  if (x->isPresent()) return result->setPresent();
  if (x->isAbsent()) return result->setAbsent();
  return false;
}

// --- base ----------------------------------------------------------------------

SFloatExpr::SFloatExpr(SModel& model)
    : SExpr(model), result(model.createFloatVar(true, -kSInf, kSInf)) {
  result->definingExpr = this;
  result->clearFlag(sflag::kDecision);
}

SVar* SFloatExpr::resultVar() const { return result; }

bool SFloatExpr::pullResult() {
  if (!model->isPullFirst()) return false;
  return result->propagateLazyListeners();
}

// --- value or default ------------------------------------------------------------

SFloatValueExpr::SFloatValueExpr(SModel& model, SFloatVar* operand, double defaultValue)
    : SFloatExpr(model), x(operand), d(defaultValue) {
  // The result exists even when the operand does not, since d then stands in for it.
  result->setPresent();
  const DoubleInterval range = sfloatexpr::rangeOf(x);
  if (range.isEmpty() || x->isAbsent()) {
    sfloatexpr::applyRange(result, pointDoubleInterval(d));
  } else {
    // With X in [2, 5] and d = 0 the result starts at [0, 5]. This holds for a present X too;
    // propagateOperand drops d later.
    sfloatexpr::applyRange(result, hullDoubleIntervals(range, pointDoubleInterval(d)));
  }
}

std::string SFloatValueExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) {
    std::ostringstream value;
    value << d;
    text += " = " + x->print(false) + " | " + value.str();
  }
  return text;
}

void SFloatValueExpr::attach() { sfloatexpr::attachOperandsAndResult(this, {x}); }

// The result goes first: if its range already rules out d, X becomes present, and propagateOperand
// can then use X's range alone.
void SFloatValueExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

// For X in [2, 5] and d = 0 the result is bounded by [0, 0] when X is absent, [2, 5] when it is
// present and [0, 5] while that is open.
bool SFloatValueExpr::propagateOperand() {
  const DoubleInterval point = pointDoubleInterval(d);
  if (x->isAbsent()) return sfloatexpr::applyRange(result, point);
  const DoubleInterval range = sfloatexpr::rangeOf(x);
  if (x->isPresent()) return sfloatexpr::applyRange(result, range);
  // hullDoubleIntervals reads an empty side as missing: (d, d) for an
  // empty X, X itself for a NaN d.
  return sfloatexpr::applyRange(result, hullDoubleIntervals(range, point));
}

bool SFloatValueExpr::propagateResult() {
  bool changed = false;
  // The pull comes before the range is read, so that bounds it tightens are used below.
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  // A result that cannot equal d must take its value from X. With d = 0 and the result in [3, 4],
  // X becomes present and is cut to [3, 4].
  if (!r.contains(d)) changed |= x->setPresent();
  // X may be narrowed even while its presence is open, because its value matters only if it is
  // present, and then it equals the result.
  changed |= sfloatexpr::applyRange(x, r);
  return changed;
}

// --- two-operand base ----------------------------------------------------------------

SFloatBinaryFloatExpr::SFloatBinaryFloatExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SFloatExpr(model), x(first), y(second) {}

// Run from attach, before any rule, because it also stores the implications that xMayBeNarrowed
// and yMayBeNarrowed rely on. Returns false, with the result made absent, when the operands can
// never be present together.
bool SFloatBinaryFloatExpr::checkOperands() {
  bool exclusive = x->isAbsent() || y->isAbsent();
  const SLogNetNode* nx = x->logNetNode();
  const SLogNetNode* ny = y->logNetNode();
  if (nx != nullptr && ny != nullptr && nx->positive != nullptr && ny->positive != nullptr && model->logNet != nullptr) {
    const Sat2& graph = model->logNet->graph;
    xImpliesY = graph.implies(nx->positive, ny->positive);
    yImpliesX = graph.implies(ny->positive, nx->positive);
    // One query is enough: "x implies not y" is also "y implies not x". The two implications above
    // are independent of each other and need a query each.
    exclusive = exclusive || graph.implies(nx->positive, ny->negative);
  }
  if (!exclusive) return true;
  result->setAbsent();
  return false;
}

// A bound on x derived from y and the result holds only where y is present. If x could be present
// alone, cutting it would remove legal values, so y must be present already or be implied by x.
bool SFloatBinaryFloatExpr::xMayBeNarrowed() const { return xImpliesY || y->isPresent(); }
bool SFloatBinaryFloatExpr::yMayBeNarrowed() const { return yImpliesX || x->isPresent(); }

bool SFloatBinaryFloatExpr::presenceFromOperandsPart(bool& go) {
  go = false;
  if (x->isAbsent() || y->isAbsent()) return result->setAbsent();
  bool changed = false;
  // An absent result means the operands are not both present, so one that is present forces the
  // other out.
  if (result->isAbsent()) {
    if (x->isPresent()) changed |= y->setAbsent();
    if (y->isPresent()) changed |= x->setAbsent();
  }
  if (x->isPresent() && y->isPresent()) changed |= result->setPresent();
  // Without a result there is no equation to keep, and the range rule is skipped.
  go = !result->isAbsent();
  return changed;
}

bool SFloatBinaryFloatExpr::presenceFromResultPart(bool& go) {
  go = false;
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) {
    // If x implies y, a present x would bring in both operands and so the result; with the result
    // absent, x must be absent too.
    if (xMayBeNarrowed()) changed |= x->setAbsent();
    if (yMayBeNarrowed()) changed |= y->setAbsent();
    return changed;
  }
  // Making both operands present here also lets the range rule that follows narrow both of them.
  if (result->isPresent()) {
    changed |= x->setPresent();
    changed |= y->setPresent();
  }
  go = !result->isAbsent();
  return changed;
}

// --- sum -------------------------------------------------------------------------------

SFloatBinaryPlusExpr::SFloatBinaryPlusExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SFloatBinaryFloatExpr(model, first, second) {}

std::string SFloatBinaryPlusExpr::print(bool verbose) const { return sfloatexpr::binaryText(*this, " + ", verbose); }

void SFloatBinaryPlusExpr::attach() {
  // Operands that exclude each other leave the result absent for good, so no listeners are
  // attached and initialPropagation does nothing.
  inert = !checkOperands();
  if (!inert) sfloatexpr::attachOperandsAndResult(this, {x, y});
}

void SFloatBinaryPlusExpr::initialPropagation() {
  if (inert) return;
  propagateResult();
  propagateOperand();
}

bool SFloatBinaryPlusExpr::propagateOperand() { return sfloatexpr::fromOperands(*this); }
bool SFloatBinaryPlusExpr::propagateResult() { return sfloatexpr::fromResult(*this); }

// Narrows the result first, then each operand by subtraction. With x in [0, 10], y in [2, 3] and
// the result in [0, 6], the sum [2, 13] cuts the result to [2, 6], and [2, 6] - [2, 3] = [-1, 4]
// cuts x to [0, 4].
bool SFloatBinaryPlusExpr::rangeRule() {
  const DoubleInterval rx = sfloatexpr::rangeOf(x);
  const DoubleInterval ry = sfloatexpr::rangeOf(y);
  bool changed = sfloatexpr::applyRange(result, addDoubleIntervals(rx, ry));
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  if (xMayBeNarrowed()) changed |= sfloatexpr::applyRange(x, addDoubleIntervals(r, sfloatexpr::negate(ry)));
  // Uses x's range from before the line above narrowed it, which is wider but still valid.
  if (yMayBeNarrowed()) changed |= sfloatexpr::applyRange(y, addDoubleIntervals(r, sfloatexpr::negate(rx)));
  return changed;
}

// --- product ---------------------------------------------------------------------------

SFloatBinaryTimesExpr::SFloatBinaryTimesExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SFloatBinaryFloatExpr(model, first, second) {}

std::string SFloatBinaryTimesExpr::print(bool verbose) const { return sfloatexpr::binaryText(*this, " * ", verbose); }

void SFloatBinaryTimesExpr::attach() {
  inert = !checkOperands();
  if (!inert) sfloatexpr::attachOperandsAndResult(this, {x, y});
}

void SFloatBinaryTimesExpr::initialPropagation() {
  if (inert) return;
  propagateResult();
  propagateOperand();
}

bool SFloatBinaryTimesExpr::propagateOperand() { return sfloatexpr::fromOperands(*this); }
bool SFloatBinaryTimesExpr::propagateResult() { return sfloatexpr::fromResult(*this); }

// With x in [2, 4], y in [3, 5] and the result in [0, 10], the product [6, 20] cuts the result to
// [6, 10]. Dividing that by [3, 5] gives about [1.2, 3.34], so x's upper bound falls from 4 to
// about 3.34.
bool SFloatBinaryTimesExpr::rangeRule() {
  const DoubleInterval rx = sfloatexpr::rangeOf(x);
  const DoubleInterval ry = sfloatexpr::rangeOf(y);
  bool changed = sfloatexpr::applyRange(result, multiplyDoubleIntervals(rx, ry));
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  // A divisor range holding 0 gives the whole line, which narrows nothing.
  if (xMayBeNarrowed()) changed |= sfloatexpr::applyRange(x, divideDoubleIntervals(r, ry));
  if (yMayBeNarrowed()) changed |= sfloatexpr::applyRange(y, divideDoubleIntervals(r, rx));
  return changed;
}

// --- quotient --------------------------------------------------------------------------

SFloatBinaryDivideExpr::SFloatBinaryDivideExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SFloatBinaryFloatExpr(model, first, second) {}

std::string SFloatBinaryDivideExpr::print(bool verbose) const { return sfloatexpr::binaryText(*this, " / ", verbose); }

void SFloatBinaryDivideExpr::attach() {
  inert = !checkOperands();
  if (!inert) sfloatexpr::attachOperandsAndResult(this, {x, y});
}

void SFloatBinaryDivideExpr::initialPropagation() {
  if (inert) return;
  propagateResult();
  propagateOperand();
}

bool SFloatBinaryDivideExpr::propagateOperand() { return sfloatexpr::fromOperands(*this); }
bool SFloatBinaryDivideExpr::propagateResult() { return sfloatexpr::fromResult(*this); }

// From r = x / y follow x = r * y and y = x / r. With x in [6, 12], y in [1, 4] and the result in
// [0, 5], the quotient [1.5, 12] cuts the result to [1.5, 5], and [6, 12] / [1.5, 5] = [1.2, 8]
// raises y's lower bound to 1.2.
bool SFloatBinaryDivideExpr::rangeRule() {
  const DoubleInterval rx = sfloatexpr::rangeOf(x);
  const DoubleInterval ry = sfloatexpr::rangeOf(y);
  bool changed = sfloatexpr::applyRange(result, divideDoubleIntervals(rx, ry));
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  // A divisor fixed at 0 with an infinite quotient tells nothing more.
  if (ry.lo == 0 && ry.hi == 0 && r.lo == r.hi && (r.lo == kSInf || r.lo == -kSInf)) return changed;
  if (xMayBeNarrowed()) changed |= sfloatexpr::applyRange(x, multiplyDoubleIntervals(r, ry));
  // The quotient is the divisor here, so while its range holds 0 this leaves y unchanged.
  if (yMayBeNarrowed()) changed |= sfloatexpr::applyRange(y, divideDoubleIntervals(rx, r));
  return changed;
}

}  // namespace vorlan
