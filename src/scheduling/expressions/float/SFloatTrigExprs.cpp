// The float trigonometric functions: cosine, sine and tangent.
//
// Images come from the outward-rounded ranges of STrigRanges. Narrowing
// back moves a bound of x whose image lies outside the result's range to
// the first point of its period, towards the other bound, where the
// function re-enters that range: a multiple of pi plus an arc function of a
// result bound. The multiple is rounded in the bound's direction (a lower
// bound below, an upper bound above the real point) and the arc function
// is widened by one double, so that no real point is cut. This file is
// compiled with -frounding-math: its products and negated sums round as
// written under the downward mode each routine holds.
#include "scheduling/expressions/float/SFloatTrigExprs.h"

#include <algorithm>
#include <cmath>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"
#include "scheduling/expressions/float/STrigRanges.h"

namespace vorlan {

namespace sfloattrig {

using strig::kPi;
using strig::kPiAbove;

// Bounds beyond this magnitude are not moved: their period is read too
// coarsely from a quotient by pi.
inline constexpr double kMovableBound = 16777216.0;

bool movable(double v) noexcept { return std::fabs(v) <= kMovableBound; }

// k pi rounded down and up, k an integer, under the downward rounding mode:
// the product with the double below pi or above it, whichever is on the
// right side for the sign of k; the upper one as a negated product.
double timesPiDown(double k) noexcept { return k >= 0 ? k * kPi : k * kPiAbove; }
double timesPiUp(double k) noexcept { return -((-k) * (k >= 0 ? kPiAbove : kPi)); }

// a + b and a - b rounded up under the downward mode.
double plusUp(double a, double b) noexcept { return -((-a) - b); }
double minusUp(double a, double b) noexcept { return -(b - a); }

// The period of a point: the nearest integer, halves away from zero.
double nearestInteger(double v) noexcept { return std::round(v); }

struct Values {
  double fLo;  // f at x's min
  double fHi;  // f at x's max
  double a;    // the arc function of one result bound, widened down
  double b;    // of the other, widened up
};

enum class Function { Cos, Sin };

// The moves of x's bounds for cos and sin over the result's range [rlo,
// rhi]; none while that range holds 1.
bool narrowPeriodic(Function f, SFloatVar* x, double rlo, double rhi) {
  if (rhi >= 1 && rlo <= 1) return false;
  const double xlo = x->getMin();
  const double xhi = x->getMax();
  if (rhi < -1 || rlo > 1) return sfloatexpr::applyRange(x, DoubleInterval::empty());
  const double top = std::min(rhi, 1.0);
  const double bottom = std::max(rlo, -1.0);
  Values v{};
  {
    const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    v.fLo = f == Function::Cos ? std::cos(xlo) : std::sin(xlo);
    v.fHi = f == Function::Cos ? std::cos(xhi) : std::sin(xhi);
  }
  if (f == Function::Cos) {
    v.a = acosLower(top);
    v.b = acosUpper(bottom);
  } else {
    v.a = asinLower(bottom);
    v.b = asinUpper(top);
  }
  const double twoPi = kPi * 2;
  double lo = xlo;
  if (movable(xlo)) {
    if (f == Function::Cos) {
      if (v.fLo > rhi) {
        const double k = nearestInteger(xlo / twoPi);
        lo = timesPiDown(k * 2) + v.a;
      } else if (v.fLo < rlo) {
        const double k = nearestInteger((xlo - kPi) / twoPi);
        lo = timesPiDown((k + 1) * 2) - v.b;
      }
    } else {
      if (v.fLo > rhi) {
        const double k = nearestInteger((xlo - strig::kHalfPi) / twoPi);
        lo = timesPiDown(k * 2 + 1) - v.b;
      } else if (v.fLo < rlo) {
        const double k = nearestInteger((strig::kHalfPi + xlo) / twoPi);
        lo = timesPiDown(k * 2) + v.a;
      }
    }
  }
  double hi = xhi;
  if (movable(xhi)) {
    if (f == Function::Cos) {
      if (v.fHi > rhi) {
        const double m = nearestInteger(xhi / twoPi);
        hi = minusUp(timesPiUp(m * 2), v.a);
      } else if (v.fHi < rlo) {
        const double m = nearestInteger((xhi - kPi) / twoPi);
        hi = plusUp(timesPiUp(m * 2), v.b);
      }
    } else {
      if (v.fHi > rhi) {
        const double m = nearestInteger((xhi - strig::kHalfPi) / twoPi);
        hi = plusUp(timesPiUp(m * 2), v.b);
      } else if (v.fHi < rlo) {
        const double m = nearestInteger((strig::kHalfPi + xhi) / twoPi);
        hi = minusUp(timesPiUp(m * 2 - 1), v.a);
      }
    }
  }
  bool changed = x->setMin(lo);
  changed |= x->setMax(hi);
  return changed;
}

// The branch of the tangent a point lies on: the k of the open interval
// (k pi - pi/2, k pi + pi/2), read back from the point's own arc tangent so
// that a point rounded onto a pole keeps the branch its tangent's sign
// tells.
double tanBranch(double v, double tangent) noexcept {
  double arc;
  {
    const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    arc = std::atan(tangent);
  }
  return nearestInteger((v - arc) / kPi);
}

}  // namespace sfloattrig

DoubleInterval sinRange(DoubleInterval r) noexcept {
  if (r.isEmpty()) return r;
  const sfloatexpr::DownwardScope rounding;
  // sin x = cos(x - pi/2): the shift rounded outward on both ends.
  const double lo = r.lo - 1.570796326794897;
  const double hi = -(strig::kHalfPi - r.hi);
  if (lo > hi) return DoubleInterval::empty();
  return cosRange({lo, hi});
}

// --- cosine ------------------------------------------------------------------------------

SFloatCosExpr::SFloatCosExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model), x(operand) {
  const sfloatexpr::DownwardScope rounding;
  sfloatexpr::applyRange(result, cosRange(sfloatexpr::rangeOf(x)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatCosExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = cos(", ")", verbose);
}

bool SFloatCosExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, cosRange(sfloatexpr::rangeOf(x)));
  return propagateResult() || changed;
}

bool SFloatCosExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go || x->isAbsent() || model->conflict != nullptr) return changed;
  const SFloatRange r = result->getRange();
  return sfloattrig::narrowPeriodic(sfloattrig::Function::Cos, x, r.min, r.max) || changed;
}

// --- sine ----------------------------------------------------------------------------------

SFloatSinExpr::SFloatSinExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model), x(operand) {
  sfloatexpr::applyRange(result, sinRange(sfloatexpr::rangeOf(x)));
  floatPresenceFromOperand(x, result);
}

std::string SFloatSinExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = sin(", ")", verbose);
}

bool SFloatSinExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromOperand(x, result, go);
  if (!go) return changed;
  changed |= sfloatexpr::applyRange(result, sinRange(sfloatexpr::rangeOf(x)));
  return propagateResult() || changed;
}

bool SFloatSinExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool go = false;
  bool changed = sfloatunary::totalFromResult(*model, x, result, go);
  if (!go || x->isAbsent() || model->conflict != nullptr) return changed;
  const SFloatRange r = result->getRange();
  return sfloattrig::narrowPeriodic(sfloattrig::Function::Sin, x, r.min, r.max) || changed;
}

// --- tangent -------------------------------------------------------------------------------

SFloatTanExpr::SFloatTanExpr(SModel& model, SFloatVar* operand) : SFloatUnaryExprBase(model, operand), x(operand) {
  const sfloatexpr::DownwardScope rounding;
  const DoubleInterval range = sfloatexpr::rangeOf(x);
  const bool onPole = isSinglePole(range);
  if (!x->isAbsent() && !onPole) sfloatexpr::applyRange(result, tanRange(domainRange(range)));
  // A point within 1e-6 of a pole holds no exact pole yet is one.
  if (x->isAbsent() || onPole) {
    result->setAbsent();
  } else if (x->isPresent() && !containsPole(range)) {
    result->setPresent();
  }
}

std::string SFloatTanExpr::print(bool verbose) const {
  return sfloatunary::unaryText(*this, x, " = tan(", ")", verbose);
}

bool SFloatTanExpr::propagateOperand() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = false;
  const DoubleInterval range = sfloatexpr::rangeOf(x);
  if (x->isAbsent() || isSinglePole(range)) {
    changed |= result->setAbsent();
  } else {
    if (result->isAbsent()) changed |= onResultAbsent();
    if (x->isPresent() && !containsPole(sfloatexpr::rangeOf(x))) changed |= result->setPresent();
    changed |= sfloatexpr::applyRange(result, tanRange(domainRange(sfloatexpr::rangeOf(x))));
  }
  return propagateResult() || changed;
}

bool SFloatTanExpr::propagateResult() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) return onResultAbsent() || changed;
  if (result->isPresent() && !isDefined()) {
    changed |= x->setPresent();
    if (!x->isFailed() && model->conflict == nullptr) {
      bool moved = false;
      if (isNearPole(x->getMax())) {
        changed |= x->setMax(nextDown(x->getMax()));
        moved = true;
      } else if (isNearPole(x->getMin())) {
        changed |= x->setMin(nextUp(x->getMin()));
        moved = true;
      }
      if (moved) state = kDefined;
    }
  }
  if (x->isAbsent() || model->conflict != nullptr) return changed;
  const double xlo = x->getMin();
  const double xhi = x->getMax();
  const SFloatRange r = result->getRange();
  double tLo;
  double tHi;
  {
    const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    tLo = std::tan(xlo);
    tHi = std::tan(xhi);
  }
  const double a = atanLower(r.min);
  const double b = atanUpper(r.max);
  double lo = xlo;
  if (sfloattrig::movable(xlo)) {
    const double k = sfloattrig::tanBranch(xlo, tLo);
    if (tLo > r.max) {
      lo = a + sfloattrig::timesPiDown(k + 1);
    } else if (tLo < r.min) {
      lo = a + sfloattrig::timesPiDown(k);
    }
  }
  double hi = xhi;
  if (sfloattrig::movable(xhi)) {
    const double m = sfloattrig::tanBranch(xhi, tHi);
    if (tHi > r.max) {
      hi = sfloattrig::plusUp(sfloattrig::timesPiUp(m), b);
    } else if (tHi < r.min) {
      hi = sfloattrig::plusUp(sfloattrig::timesPiUp(m - 1), b);
    }
  }
  return restrictOperand({lo, hi}) || changed;
}

}  // namespace vorlan
