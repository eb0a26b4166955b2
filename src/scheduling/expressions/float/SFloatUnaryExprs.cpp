// The float functions of one operand: absolute value, square, square root,
// exponential and logarithm.
//
// Images and preimages are the presolve's outward-rounded interval
// operations (the square's ends under rounding toward minus infinity, the
// roots under directed rounding, exp and log to nearest and widened by one
// double), run with the rounding mode held downward.
#include "scheduling/expressions/float/SFloatUnaryExprs.h"

#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sfloatunary {

std::string unaryText(const SFloatExpr& e, const SFloatVar* x, const char* before, const char* after, bool verbose) {
  std::string text = exprPrintHead(e, *e.result, verbose);
  if (verbose) text += before + x->print(false) + after;
  return text;
}

// An undecided x still sets go, so its bounds keep narrowing the result before either presence is
// known; only an absent x ends the routine here.
bool totalFromOperand(SFloatVar* x, SFloatVar* result, bool& go) {
  go = false;
  if (x->isAbsent()) return result->setAbsent();
  const bool changed = x->isPresent() && result->setPresent();
  go = true;
  return changed;
}

bool totalFromResult(SModel& model, SFloatVar* x, SFloatVar* result, bool& go) {
  go = false;
  bool changed = false;
  // Pulling comes before the presence tests: pending listeners may still change the result, and
  // reading it first would work from stale state.
  if (model.isPullFirst()) changed |= result->propagateLazyListeners();
  // The non-short-circuit | makes setAbsent run even when changed is already true.
  if (result->isAbsent()) return changed | x->setAbsent();
  if (result->isPresent()) changed |= x->setPresent();
  go = true;
  return changed;
}

// With m = [2, 5], x = [-1, 10] has -1 > -2, so -m is out of reach and x is cut to [2, 5]; x =
// [-8, 1] has 2 > 1 and is cut to [-5, -2]; x = [-3, 4] reaches both and stays. When x reaches
// neither, as [-1, 1] does, the first test wins and applies m, which shares no point with x.
bool cutBySides(SFloatVar* x, DoubleInterval m) {
  if (x->getMin() > -m.lo) return sfloatexpr::applyRange(x, m);
  if (m.lo > x->getMax()) return sfloatexpr::applyRange(x, sfloatexpr::negate(m));
  return false;
}

DoubleInterval symmetricHull(DoubleInterval m) noexcept {
  if (m.isEmpty()) return m;
  return makeDoubleInterval(-m.hi, m.hi);
}

DoubleInterval raisedTo(DoubleInterval x, double floor) noexcept {
  if (x.isEmpty()) return x;
  if (x.lo < floor) x.lo = floor;
  // Raising can push lo past hi: [-5, -1] with floor 0 becomes [0, -1], which is replaced by
  // DoubleInterval::empty().
  return x.isEmpty() ? DoubleInterval::empty() : x;
}

}  // namespace sfloatunary

// Starting at nextUp(0.0) keeps zero and negative values away from the logarithm: [-3, 5] keeps
// its upper end and starts just above zero, while [-3, -1] becomes empty.
DoubleInterval logOperandRange(DoubleInterval x) noexcept { return sfloatunary::raisedTo(x, nextUp(0.0)); }

// --- absolute value ------------------------------------------------------------------

SFloatAbsExpr::SFloatAbsExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model), x(operand) {
  // The scope must stay a named local: the downward rounding mode lasts as long as it lives, and
  // the interval operations below rely on it.
  const sfloatexpr::DownwardScope rounding;
  sfloatexpr::applyRange(result, absInterval(sfloatexpr::rangeOf(x)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatAbsExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = abs(", ")", verbose);
}

void SFloatAbsExpr::initialPropagation() {
  result->setMin(0.0);
  propagateResult();
  propagateOperand();
}

// Besides taking the image of x, this routine sends the result's lower bound back to x. If the
// result is already held to [3, 10] and x is [-2, 10], the image [0, 10] adds nothing, but -2 > -3
// rules out the negative side and x is cut to [3, 10].
bool SFloatAbsExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, absInterval(sfloatexpr::rangeOf(x)));
  if (!(result->getMin() > 0)) return changed;
  // cutBySides stands left of || so that it runs even when changed is already true; swapping the
  // two would skip the cut.
  return sfloatunary::cutBySides(x, sfloatexpr::rangeOf(result)) || changed;
}

bool SFloatAbsExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go) return changed;
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  changed |= sfloatexpr::applyRange(x, sfloatunary::symmetricHull(r));
  if (!(r.lo > 0)) return changed;
  return sfloatunary::cutBySides(x, r) || changed;
}

// --- square ----------------------------------------------------------------------------

SFloatSquareExpr::SFloatSquareExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model), x(operand) {
  const sfloatexpr::DownwardScope rounding;
  sfloatexpr::applyRange(result, squareInterval(sfloatexpr::rangeOf(x)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatSquareExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = ", " ^ 2", verbose);
}

void SFloatSquareExpr::initialPropagation() {
  result->setMin(0.0);
  propagateResult();
  propagateOperand();
}

bool SFloatSquareExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, squareInterval(sfloatexpr::rangeOf(x)));
  if (!(result->getMin() > 0)) return changed;
  const DoubleInterval s = sqrtInterval(sfloatexpr::rangeOf(result));
  // An empty root goes straight to applyRange. cutBySides only compares ends, and with ends such
  // as [1, -1] an x of [-5, 5] would pass both tests uncut.
  if (s.isEmpty()) return sfloatexpr::applyRange(x, s) || changed;
  return sfloatunary::cutBySides(x, s) || changed;
}

bool SFloatSquareExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go) return changed;
  // Outward rounding aside, a result in [4, 9] gives s = [2, 3]; x = [-1, 8] shrinks to [-1, 3] by
  // the hull, then to [2, 3] by the side test.
  const DoubleInterval s = sqrtInterval(sfloatexpr::rangeOf(result));
  changed |= sfloatexpr::applyRange(x, sfloatunary::symmetricHull(s));
  if (!(s.lo > 0)) return changed;
  return sfloatunary::cutBySides(x, s) || changed;
}

// --- exponential -------------------------------------------------------------------------

SFloatExpExpr::SFloatExpExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model), x(operand) {
  const sfloatexpr::DownwardScope rounding;
  sfloatexpr::applyRange(result, expInterval(sfloatexpr::rangeOf(x)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatExpExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = exp(", ")", verbose);
}

bool SFloatExpExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  const bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  // exp is increasing, so one interval carries the whole image and no side test is needed, unlike
  // for abs and square.
  return sfloatexpr::applyRange(result, expInterval(sfloatexpr::rangeOf(x))) || changed;
}

bool SFloatExpExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  const bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go) return changed;
  return sfloatexpr::applyRange(x, logInterval(sfloatexpr::rangeOf(result))) || changed;
}

// --- square root ---------------------------------------------------------------------------

SFloatSqrtExpr::SFloatSqrtExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model, operand), x(operand) {
  const sfloatexpr::DownwardScope rounding;
  // An operand already outside the domain has no image, so the result's range is left alone and
  // initPresence settles its presence.
  if (!undefinedNow()) sfloatexpr::applyRange(result, sqrtInterval(sfloatexpr::rangeOf(x)));
  initPresence();
}

std::string SFloatSqrtExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = sqrt(", ")", verbose);
}

bool SFloatSqrtExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromOperand(go);
  if (!go) return changed;
  return sfloatexpr::applyRange(result, sqrtInterval(sfloatexpr::rangeOf(x))) || changed;
}

bool SFloatSqrtExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromResult(go);
  if (!go || x->isAbsent()) return changed;
  // A present x may lie outside the domain and have no result, so the result's bounds alone do not
  // prove that x lies in their preimage; hence restrictOperand and not applyRange. A result in [2,
  // 3] has the preimage [4, 9].
  return restrictOperand(squareInterval(sfloatexpr::rangeOf(result))) || changed;
}

// --- logarithm -----------------------------------------------------------------------------

SFloatLogExpr::SFloatLogExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model, operand), x(operand) {
  const sfloatexpr::DownwardScope rounding;
  if (!undefinedNow()) {
    sfloatexpr::applyRange(result, logInterval(logOperandRange(sfloatexpr::rangeOf(x))));
  }
  initPresence();
}

std::string SFloatLogExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = log(", ")", verbose);
}

bool SFloatLogExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromOperand(go);
  if (!go) return changed;
  return sfloatexpr::applyRange(result, logInterval(logOperandRange(sfloatexpr::rangeOf(x)))) || changed;
}

bool SFloatLogExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromResult(go);
  if (!go || x->isAbsent()) return changed;
  // Same rule as for the square root, with exp as the inverse: a result in [0, 1] has a preimage
  // of about [1, 2.718].
  return restrictOperand(expInterval(sfloatexpr::rangeOf(result))) || changed;
}

}  // namespace vorlan
