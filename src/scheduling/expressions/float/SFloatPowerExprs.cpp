// The float powers and the constant division.
//
// Images are the presolve's outward-rounded powInterval and
// divideDoubleIntervals; a root of the result's range R is R raised to the
// outward-rounded reciprocal of the exponent. Where x's range reaches both
// sides of a power that is not monotone (even powers, negative powers), a
// range of x keeps one side only once x's range lies on it. The quotients
// of the constant division's two branches are rounded by hand (an upper
// end as a negated quotient): this file is compiled with -frounding-math
// and each routine holds the rounding mode downward.
#include "scheduling/expressions/float/SFloatPowerExprs.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"

namespace vorlan {

namespace sfloatpower {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string powText(const SFloatExpr& e, const std::string& base, const std::string& exponent, bool verbose) {
  std::string text = exprPrintHead(e, *e.result, verbose);
  if (verbose) text += " = pow(" + base + ", " + exponent + ")";
  return text;
}

DoubleInterval point(double v) noexcept { return pointDoubleInterval(v); }

// The root of r for the exponent e: r raised to 1/e rounded outward.
DoubleInterval root(DoubleInterval r, double e) noexcept {
  return powInterval(r, divideDoubleIntervals(point(1.0), point(e)));
}

// An image of c / x or of a negative power: such values never vanish, and
// the engine's smallest magnitude is 2^-1022, so an image that underflowed
// to 0 on one side reads as +-2^-1022.
DoubleInterval offZeroImage(DoubleInterval i) noexcept {
  if (i.isEmpty()) return i;
  const double tiny = nextUp(0.0);
  if (i.lo >= 0 && i.hi < tiny) {
    i.hi = tiny;
  } else if (i.hi <= 0 && i.lo > -tiny) {
    i.lo = -tiny;
  }
  return i;
}

// The preimage q, on one side of 0, of a result range r kept off 0: an end
// of r at +-2^-1022 stands for every smaller magnitude as well, whose
// operands reach the infinity on q's side.
DoubleInterval openTowardsInfinity(DoubleInterval q, DoubleInterval r) noexcept {
  if (q.isEmpty() || r.isEmpty()) return q;
  const double tiny = nextUp(0.0);
  const bool smallest = (r.lo >= 0 && r.lo <= tiny) || (r.hi <= 0 && r.hi >= -tiny);
  if (!smallest) return q;
  if (q.lo >= 0) {
    q.hi = kInf;
  } else if (q.hi <= 0) {
    q.lo = -kInf;
  }
  return q;
}

// The result's range is kept off 0 (c / x and negative powers never
// vanish): a bound at exactly 0 moves to +-2^-1022. Answers whether that
// happened, in which case the routine stops and runs again.
bool keepOffZero(SFloatVar* result) {
  const SFloatRange r = result->getRange();
  if (r.empty()) return false;
  if (r.min == 0) {
    result->setMin(nextUp(0.0));
    return true;
  }
  if (r.max == 0) {
    result->setMax(nextDown(0.0));
    return true;
  }
  return false;
}

// The two branches of a monotone piece that is undefined at 0: x's values
// lie at or below `negativeHi` or at or above `positiveLo`; a branch x's
// range misses is dropped. Answers the range for x, or nothing.
bool chooseBranch(const SFloatVar* x, double negativeHi, double positiveLo, DoubleInterval& q) {
  if (x->getMin() > negativeHi) {
    q = {positiveLo, kInf};
    return true;
  }
  if (positiveLo > x->getMax()) {
    q = {-kInf, negativeHi};
    return true;
  }
  return false;
}

// The images of x's range r by the partial powers, the rounding mode held
// downward by the caller: r's excluded or out-of-domain points left out.
DoubleInterval cstDivideImage(double c, DoubleInterval r) noexcept {
  return offZeroImage(divideDoubleIntervals(point(c), SFloatPartialExpr<2>::domainRange(r)));
}

DoubleInterval powPosFloatImage(DoubleInterval r, double p) noexcept {
  return powInterval(sfloatunary::raisedTo(r, 0.0), point(p));
}

DoubleInterval powNegFloatImage(DoubleInterval r, double p) noexcept {
  return offZeroImage(powInterval(sfloatunary::raisedTo(r, nextUp(0.0)), point(p)));
}

DoubleInterval powNegIntImage(DoubleInterval r, double n) noexcept {
  return offZeroImage(powInterval(SFloatPartialExpr<2>::domainRange(r), point(n)));
}

}  // namespace sfloatpower

// --- constant division ---------------------------------------------------------------

SFloatCstDivideFloatExpr::SFloatCstDivideFloatExpr(SModel& model, double constant, SFloatVar* operand)
    : SFloatUnaryExprBase(model, operand), x(operand), c(constant) {
  const sfloatexpr::DownwardScope rounding;
  if (!undefinedNow()) {
    sfloatexpr::applyRange(result, sfloatpower::cstDivideImage(c, sfloatexpr::rangeOf(x)));
  }
  initPresence();
}

std::string SFloatCstDivideFloatExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + sfloatpower::number(c) + " / " + x->print(false);
  return text;
}

bool SFloatCstDivideFloatExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromOperand(go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, sfloatpower::cstDivideImage(c, sfloatexpr::rangeOf(x)));
  return propagateResult() || changed;
}

bool SFloatCstDivideFloatExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromResult(go);
  if (!go || model->conflict != nullptr) return changed;
  if (sfloatpower::keepOffZero(result)) return true;
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  DoubleInterval q;
  if (r.lo < 0 && 0 < r.hi) {
    // x <= c / r.lo or x >= c / r.hi for c > 0 (the other way round for
    // c < 0): each branch end rounded away from the branch it closes.
    const double below = c > 0 ? r.lo : r.hi;
    const double above = c > 0 ? r.hi : r.lo;
    const double negativeHi = -(c / -below);
    const double positiveLo = c / above;
    if (!sfloatpower::chooseBranch(x, negativeHi, positiveLo, q)) return changed;
  } else {
    q = sfloatpower::openTowardsInfinity(divideDoubleIntervals(sfloatpower::point(c), r), r);
  }
  if (x->isAbsent()) return changed;
  return restrictOperand(q) || changed;
}

// --- x^p, p > 0 fractional ---------------------------------------------------------------

SFloatPowPosFloatExpr::SFloatPowPosFloatExpr(SModel& model, SFloatVar* operand, double exponent)
    : SFloatUnaryExprBase(model, operand), x(operand), p(exponent) {
  const sfloatexpr::DownwardScope rounding;
  if (!undefinedNow()) {
    sfloatexpr::applyRange(result, sfloatpower::powPosFloatImage(sfloatexpr::rangeOf(x), p));
  }
  initPresence();
}

std::string SFloatPowPosFloatExpr::print(bool verbose) const {
  return sfloatpower::powText(*this, x->print(false), sfloatpower::number(p), verbose);
}

bool SFloatPowPosFloatExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromOperand(go);
  if (!go) return changed;
  return sfloatexpr::applyRange(result, sfloatpower::powPosFloatImage(sfloatexpr::rangeOf(x), p)) || changed;
}

bool SFloatPowPosFloatExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromResult(go);
  if (!go || x->isAbsent() || model->conflict != nullptr) return changed;
  return restrictOperand(sfloatpower::root(sfloatexpr::rangeOf(result), p)) || changed;
}

// --- x^p, p < 0 fractional ---------------------------------------------------------------

SFloatPowNegFloatExpr::SFloatPowNegFloatExpr(SModel& model, SFloatVar* operand, double exponent)
    : SFloatUnaryExprBase(model, operand), x(operand), p(exponent) {
  const sfloatexpr::DownwardScope rounding;
  result->setMin(nextUp(0.0));
  if (!undefinedNow()) {
    sfloatexpr::applyRange(result, sfloatpower::powNegFloatImage(sfloatexpr::rangeOf(x), p));
  }
  initPresence();
}

std::string SFloatPowNegFloatExpr::print(bool verbose) const {
  return sfloatpower::powText(*this, x->print(false), sfloatpower::number(p), verbose);
}

bool SFloatPowNegFloatExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromOperand(go);
  if (!go) return changed;
  return sfloatexpr::applyRange(result, sfloatpower::powNegFloatImage(sfloatexpr::rangeOf(x), p)) || changed;
}

bool SFloatPowNegFloatExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) {
    if (isUndefined()) return changed;
    if (!x->isAbsent()) changed |= x->setMax(0.0);
    state = kUndefined;
    return changed;
  }
  if (result->isPresent()) changed |= onResultPresent();
  if (x->isAbsent() || model->conflict != nullptr) return changed;
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  return restrictOperand(sfloatpower::openTowardsInfinity(sfloatpower::root(r, p), r)) || changed;
}

// --- x^n, n >= 3 an integer ---------------------------------------------------------------

SFloatPowPosIntExpr::SFloatPowPosIntExpr(SModel& model, SFloatVar* operand, double exponent)
    : SFloatUnaryExprBase(model), x(operand), n(exponent), even(std::fmod(exponent, 2.0) == 0) {
  const sfloatexpr::DownwardScope rounding;
  if (even) result->setMin(0.0);
  if (!x->isAbsent()) sfloatexpr::applyRange(result, powInterval(sfloatexpr::rangeOf(x), sfloatpower::point(n)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatPowPosIntExpr::print(bool verbose) const {
  return sfloatpower::powText(*this, x->print(false), sfloatpower::number(n), verbose);
}

bool SFloatPowPosIntExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, powInterval(sfloatexpr::rangeOf(x), sfloatpower::point(n)));
  if (even && result->getMin() > 0) changed |= propagateResult();
  return changed;
}

bool SFloatPowPosIntExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go || x->isAbsent() || model->conflict != nullptr) return changed;
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  if (even) {
    const DoubleInterval s = sfloatpower::root(r, n);
    changed |= sfloatexpr::applyRange(x, sfloatunary::symmetricHull(s));
    if (s.isEmpty() || !(s.lo > 0)) return changed;
    return sfloatunary::cutBySides(x, s) || changed;
  }
  if (r.isEmpty()) return sfloatexpr::applyRange(x, r) || changed;
  if (r.lo >= 0) return sfloatexpr::applyRange(x, sfloatpower::root(r, n)) || changed;
  if (r.hi <= 0) {
    return sfloatexpr::applyRange(x, sfloatexpr::negate(sfloatpower::root(sfloatexpr::negate(r), n))) || changed;
  }
  // x^n >= r.lo for x >= -|r.lo|^(1/n), x^n <= r.hi for x <= r.hi^(1/n):
  // both from the upper ends of the roots.
  const DoubleInterval u = sfloatpower::root(sfloatpower::point(-r.lo), n);
  const DoubleInterval v = sfloatpower::root(sfloatpower::point(r.hi), n);
  if (u.isEmpty() || v.isEmpty()) return changed;
  return sfloatexpr::applyRange(x, makeDoubleInterval(-u.hi, v.hi)) || changed;
}

// --- x^n, n <= -2 an integer ---------------------------------------------------------------

SFloatPowNegIntExpr::SFloatPowNegIntExpr(SModel& model, SFloatVar* operand, double exponent)
    : SFloatUnaryExprBase(model, operand), x(operand), n(exponent), even(std::fmod(exponent, 2.0) == 0) {
  const sfloatexpr::DownwardScope rounding;
  if (even) result->setMin(nextUp(0.0));
  if (!undefinedNow()) {
    sfloatexpr::applyRange(result, sfloatpower::powNegIntImage(sfloatexpr::rangeOf(x), n));
  }
  initPresence();
}

std::string SFloatPowNegIntExpr::print(bool verbose) const {
  return sfloatpower::powText(*this, x->print(false), sfloatpower::number(n), verbose);
}

bool SFloatPowNegIntExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromOperand(go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, sfloatpower::powNegIntImage(sfloatexpr::rangeOf(x), n));
  return propagateResult() || changed;
}

bool SFloatPowNegIntExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = presenceFromResult(go);
  if (!go || model->conflict != nullptr) return changed;
  if (sfloatpower::keepOffZero(result)) return true;
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  DoubleInterval q;
  if (even) {
    const DoubleInterval s = sfloatpower::openTowardsInfinity(sfloatpower::root(r, n), r);
    if (!x->isAbsent()) changed |= restrictOperand(sfloatunary::symmetricHull(s));
    if (s.isEmpty()) {
      q = s;
    } else if (x->getMin() > -s.lo) {
      q = s;
    } else if (s.lo > x->getMax()) {
      q = sfloatexpr::negate(s);
    } else {
      return changed;
    }
  } else if (r.isEmpty()) {
    q = r;
  } else if (r.lo >= 0) {
    q = sfloatpower::openTowardsInfinity(sfloatpower::root(r, n), r);
  } else if (r.hi <= 0) {
    q = sfloatpower::openTowardsInfinity(sfloatexpr::negate(sfloatpower::root(sfloatexpr::negate(r), n)), r);
  } else {
    // x^n >= r.lo for x <= -|r.lo|^(1/n), x^n <= r.hi for x >= r.hi^(1/n)
    // (1/n < 0): both from the lower ends of the roots.
    const DoubleInterval u = sfloatpower::root(sfloatpower::point(-r.lo), n);
    const DoubleInterval v = sfloatpower::root(sfloatpower::point(r.hi), n);
    if (u.isEmpty() || v.isEmpty()) return changed;
    if (!sfloatpower::chooseBranch(x, -u.lo, v.lo, q)) return changed;
  }
  if (x->isAbsent()) return changed;
  return restrictOperand(q) || changed;
}

// --- c^x, c >= 0 -----------------------------------------------------------------------------

SFloatCstPowPosFloatExpr::SFloatCstPowPosFloatExpr(SModel& model, double constant, SFloatVar* operand)
    : SFloatUnaryExprBase(model), x(operand), c(constant) {
  const sfloatexpr::DownwardScope rounding;
  if (!x->isAbsent()) sfloatexpr::applyRange(result, powInterval(sfloatpower::point(c), sfloatexpr::rangeOf(x)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatCstPowPosFloatExpr::print(bool verbose) const {
  return sfloatpower::powText(*this, sfloatpower::number(c), x->print(false), verbose);
}

bool SFloatCstPowPosFloatExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  return sfloatexpr::applyRange(result, powInterval(sfloatpower::point(c), sfloatexpr::rangeOf(x))) || changed;
}

bool SFloatCstPowPosFloatExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go || x->isAbsent() || model->conflict != nullptr) return changed;
  // 0^x and 1^x take at most two values: their logarithms tell nothing of x.
  if (!(c > 0) || c == 1 || !std::isfinite(c)) return changed;
  return sfloatexpr::applyRange(
             x, divideDoubleIntervals(logInterval(sfloatexpr::rangeOf(result)), logInterval(sfloatpower::point(c)))) ||
         changed;
}

}  // namespace vorlan
