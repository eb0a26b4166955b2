// The conversion and arithmetic factories of the engine model. Each tries
// its simplifications in a fixed order (existing variables, memoised
// constants, optional constants, views); only when none applies does it
// build an expression, whose constructor narrows the result to what the
// operands allow and ties its presence, and registers it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/SFloatMinMaxExprs.h"
#include "scheduling/expressions/float/SFloatPowerExprs.h"
#include "scheduling/expressions/float/SFloatTrigExprs.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"
#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"
#include "scheduling/expressions/integer/SIntegerEnumExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerMinMaxExprs.h"

namespace vorlan {

namespace {

// Strict on both sides, so the two infinity sentinels themselves count as infinite.
bool arithIsFinite(std::int64_t v) noexcept { return v > kIntMinusInfinity && v < kIntPlusInfinity; }

// Present and fixed at a finite value: the value can become a constant of
// a view (an infinite one cannot).
bool arithFixedFinite(const SIntegerVar* x, std::int64_t& value) noexcept {
  // Once x is known to be fixed, its minimum is its value, so testing that one bound is enough.
  // value is written only on success, which lets createPlus and createTimes try both operands with
  // the same local.
  if (!x->isPresent() || !x->isFixed() || !arithIsFinite(x->getMin())) return false;
  value = x->getMin();
  return true;
}

// Presence is required as well as a fixed value: an operand fixed at 2.5 but still optional is
// refused, because folding it into a constant would lose the link between its presence and that of
// the result.
bool arithFloatFixed(const SFloatVar* x, double& value) noexcept {
  if (!x->isPresent() || !x->isFixed()) return false;
  value = x->getMin();
  return true;
}

// Registers the expression in the constraints list and answers its result.
SIntegerVar* arithRegister(SModel& model, SIntegerRangeExpr* expression) {
  return static_cast<SIntegerVar*>(model.addExpression(expression));
}

// The result gets a precedence-network node when the operand, or the
// variable under a plus-constant view of it, has one.
void arithPrecNodeRule(SIntegerRangeExpr* expression, const SIntegerVar* operand) {
  // Looks at a single operand, so the binary factories call it once for each of theirs, and one
  // operand with a node is enough to give the result one. The callers apply it before they
  // register the expression.
  if (hasPrecNetNodeThroughShift(*operand)) expression->result->ensurePrecNetNode();
}

SFloatVar* arithRegisterFloat(SModel& model, SFloatExpr* expression) {
  return static_cast<SFloatVar*>(model.addExpression(expression));
}

// Has exactly the function type, noexcept included, that the image parameter of
// arithRegisterBinaryFloat expects; createFloatDivide passes it there.
DoubleInterval arithDivideEither(DoubleInterval x, DoubleInterval y) noexcept { return divideDoubleIntervals(x, y); }

// A two-operand float expression: its result narrowed to the image of the
// operands' ranges (outward rounded), present when both operands are,
// absent when either is.
SFloatVar* arithRegisterBinaryFloat(SModel& model, SFloatBinaryFloatExpr* expression,
                                    DoubleInterval (*image)(DoubleInterval, DoubleInterval) noexcept) {
  {
    // The enclosing braces end this scope as soon as the range is applied, so that the presence
    // link and the registration below run outside it.
    const sfloatexpr::DownwardScope rounding;
    sfloatexpr::applyRange(expression->result,
                           image(sfloatexpr::rangeOf(expression->x), sfloatexpr::rangeOf(expression->y)));
  }
  floatPresenceFromOperands(expression->x, expression->y, expression->result);
  return arithRegisterFloat(model, expression);
}

// The text in what completes the sentence: "factor of a product" gives "The factor of a product
// over ... is not a number." Being noreturn, it lets the factories go straight on to their
// comparisons after the check.
[[noreturn]] void arithRefuseNaN(const char* what, const SFloatVar* x) {
  throw SError(std::string("The ") + what + " over " + x->print(false) + " is not a number.");
}

}  // namespace

// --- conversions ---------------------------------------------------------------

SIntegerVar* SModel::createPresence(SIntegerVar* x) {
  // A settled presence becomes a shared constant; only an x that may still go either way needs its
  // presence variable.
  if (x->isAbsent()) return getIntegerConstant(0);
  if (x->isPresent()) return getIntegerConstant(1);
  return x->presenceVar();
}

SIntegerVar* SModel::createIntervalStart(SIntervalVar* a) { return SIntegerVarProxyIntervalStart::create(*this, *a); }

SIntegerVar* SModel::createIntervalEnd(SIntervalVar* a) { return SIntegerVarProxyIntervalEnd::create(*this, *a); }

SIntegerVar* SModel::createIntervalLength(SIntervalVar* a) {
  return SIntegerVarProxyIntervalLength::create(*this, *a);
}

SIntegerVar* SModel::createEnumValueExpr(SIntegerVar* x, std::int64_t d) {
  // The result is x where x is present and d where it is absent. With the presence settled one of
  // the two is already the answer, so no expression is built, and both tests come before the
  // choice between the enumerated and the range form.
  if (x->isPresent()) return x;
  if (x->isAbsent()) return getIntegerConstant(d);
  if (x->kind() == SIntegerKind::Enumerated) {
    return static_cast<SIntegerVar*>(
        addExpression(create<SIntegerEnumValueExpr>(static_cast<SIntegerEnumVar*>(x), d)));
  }
  return arithRegister(*this, create<SIntegerValueExpr>(x, d));
}

SFloatVar* SModel::createIntegerToFloat(SIntegerVar* x) {
  if (x->isAbsent()) return absentFloat;
  const SIntRange r = x->getRange();
  // x is not absent here but may still be optional, so the constant is made from x rather than
  // taken as a plain one. An optional x fixed at 7 gives 7.0.
  if (r.min == r.max) return createOptionalFloatConstant(x, int64ToDouble(r.min));
  return create<SFloatVarProxyCastInteger>(*x);
}

SIntegerVar* SModel::createMinus(SIntegerVar* x) {
  // Both branches write the negation as 0 - x; they differ only in that an enumerated operand
  // needs its own expression class.
  if (x->kind() == SIntegerKind::Enumerated) {
    return static_cast<SIntegerVar*>(
        addExpression(create<SIntegerEnumMinusCstExpr>(static_cast<SIntegerEnumVar*>(x), std::int64_t{0})));
  }
  return createConstantMinus(x, 0);
}

// --- unary functions -----------------------------------------------------------

SIntegerVar* SModel::createAbs(SIntegerVar* x) { return arithRegister(*this, create<SIntegerAbsExpr>(x)); }

SFloatVar* SModel::createFloatAbs(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatAbsExpr>(x)); }

SIntegerVar* SModel::createSquare(SIntegerVar* x) { return arithRegister(*this, create<SIntegerSquareExpr>(x)); }

SFloatVar* SModel::createFloatSquare(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatSquareExpr>(x)); }

SFloatVar* SModel::createCos(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatCosExpr>(x)); }

SFloatVar* SModel::createSin(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatSinExpr>(x)); }

SFloatVar* SModel::createTan(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatTanExpr>(x)); }

SFloatVar* SModel::createExp(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatExpExpr>(x)); }

SFloatVar* SModel::createLog(SFloatVar* x) { return arithRegisterFloat(*this, create<SFloatLogExpr>(x)); }

SFloatVar* SModel::createPow(SFloatVar* x, double c) {
  // A NaN compares false with everything, so without this refusal it would pass each test below
  // and end up in the last class, the one for negative fractional exponents.
  if (std::isnan(c)) arithRefuseNaN("exponent of a power", x);
  if (c == 0.0) return createOptionalFloatConstantOfFloat(x, 1.0);
  if (c == 1.0) return x;
  if (c == 2.0) return createFloatSquare(x);
  if (c == -1.0) return createConstantDivide(1.0, x);
  // The exponents 0, 1, 2 and -1 are gone by now. The sign and the absence of a fractional part
  // choose the class: 3 takes the positive integer one, -2 the negative integer one, 0.5 the
  // positive float one and -0.5 the negative float one.
  const bool integral = std::floor(c) == c;
  if (integral && c > 0) return arithRegisterFloat(*this, create<SFloatPowPosIntExpr>(x, c));
  if (integral) return arithRegisterFloat(*this, create<SFloatPowNegIntExpr>(x, c));
  if (c > 0) return arithRegisterFloat(*this, create<SFloatPowPosFloatExpr>(x, c));
  return arithRegisterFloat(*this, create<SFloatPowNegFloatExpr>(x, c));
}

SFloatVar* SModel::createConstantPow(double c, SFloatVar* x) {
  return arithRegisterFloat(*this, create<SFloatCstPowPosFloatExpr>(c, x));
}

// --- sums ----------------------------------------------------------------------

SIntegerVar* SModel::createPlusConstant(SIntegerVar* x, std::int64_t c) {
  // Adding 0 answers x itself, so a caller may get its own operand back instead of a new variable.
  if (c == 0) return x;
  if (x->kind() == SIntegerKind::Enumerated) return createEnumPlusConstant(static_cast<SIntegerEnumVar*>(x), c);
  return createPlusConstantView(x, c);
}

SIntegerVar* SModel::createPlus(SIntegerVar* x, SIntegerVar* y) {
  std::int64_t v = 0;
  // Only an operand that is surely present is folded. If y is fixed at 5 but optional, the sum
  // must be absent whenever y is, which a shift of x alone could not express.
  if (arithFixedFinite(y, v)) return createPlusConstant(x, v);
  if (arithFixedFinite(x, v)) return createPlusConstant(y, v);
  // A null answer means that no view fits this pair, and the sum becomes an expression.
  if (SIntegerVar* view = tryPlusView(x, y)) return view;
  auto* sum = create<SIntegerBinaryPlusExpr>(x, y);
  // Only sums built as expressions are recorded here; shifts and views have already returned.
  integerSumResults.push_back(sum->result);
  return arithRegister(*this, sum);
}

SFloatVar* SModel::createFloatPlusConstant(SFloatVar* x, double c) {
  // NaN is not equal to 0.0, so it would otherwise become the constant of the view.
  if (std::isnan(c)) arithRefuseNaN("constant of a shift", x);
  if (c == 0.0) return x;
  return create<SFloatVarProxyCstPlus>(*x, c);
}

SFloatVar* SModel::createFloatPlus(SFloatVar* x, SFloatVar* y) {
  double v = 0.0;
  if (arithFloatFixed(y, v)) return createFloatPlusConstant(x, v);
  if (arithFloatFixed(x, v)) return createFloatPlusConstant(y, v);
  return arithRegisterBinaryFloat(*this, create<SFloatBinaryPlusExpr>(x, y), addDoubleIntervals);
}

// --- products and quotients ------------------------------------------------------

SIntegerVar* SModel::createTimesConstant(SIntegerVar* x, std::int64_t c) {
  // The undefined factor has no negation: c * x cannot be built as a view.
  if (c == kIntUndefined) throw SError("The factor of a product with " + x->print(false) + " is undefined.");
  // Comes before the tests on c, so a present fixed x gives a plain constant for whatever factor:
  // 5 with -3 gives -15. The saturated product keeps a large one from overflowing.
  if (x->isPresent() && x->isFixed()) return getIntegerConstant(multiplyInt64Saturated(x->getMin(), c));
  // Here x is not both present and fixed. The zero is made from x so that an optional x still
  // decides whether the product exists.
  if (c == 0) return createOptionalConstant(x, 0);
  if (c == 1) return x;
  if (c == -1) return createMinus(x);
  if (c > 0) return createPosTimesView(x, c);
  // A negative factor is split into a positive scaling and a negation. For x in [2, 5] and c = -3,
  // the inner view ranges over [6, 15] and the result over [-15, -6]. Negating c is possible
  // because the one factor without a negation was refused at the top.
  return createConstantMinusView(createPosTimesView(x, -c), 0);
}

SFloatVar* SModel::createFloatTimesConstant(SFloatVar* x, double c) {
  if (std::isnan(c)) arithRefuseNaN("factor of a product", x);
  if (c == 0.0) return createOptionalFloatConstantOfFloat(x, 0.0);
  if (c == 1.0) return x;
  if (c == -1.0) return createFloatMinusView(x);
  if (c > 0) return createFloatPosTimesView(x, c);
  // Same split as for integers: a factor of -2.5 becomes the negation of 2.5 * x.
  return createFloatMinusView(createFloatPosTimesView(x, -c));
}

SIntegerVar* SModel::createTimes(SIntegerVar* x, SIntegerVar* y) {
  std::int64_t v = 0;
  if (arithFixedFinite(x, v)) return createTimesConstant(y, v);
  if (arithFixedFinite(y, v)) return createTimesConstant(x, v);
  // Compares pointers, so it catches the same variable used twice, not two variables with equal
  // ranges. It matters for the bounds: with x in [-3, 2], multiplying the range by itself as if
  // the operands were independent gives [-6, 9], while a square lies in [0, 9].
  if (x == y) return createSquare(x);
  return arithRegister(*this, create<SIntegerBinaryTimesExpr>(x, y));
}

SFloatVar* SModel::createFloatTimes(SFloatVar* x, SFloatVar* y) {
  double v = 0.0;
  if (arithFloatFixed(x, v)) return createFloatTimesConstant(y, v);
  if (arithFloatFixed(y, v)) return createFloatTimesConstant(x, v);
  if (x == y) return createFloatSquare(x);
  return arithRegisterBinaryFloat(*this, create<SFloatBinaryTimesExpr>(x, y), multiplyDoubleIntervals);
}

SFloatVar* SModel::createConstantDivide(double c, SFloatVar* x) {
  if (c == 0.0) return createOptionalFloatConstantOfFloat(x, 0.0);
  return arithRegisterFloat(*this, create<SFloatCstDivideFloatExpr>(c, x));
}

SFloatVar* SModel::createFloatDivide(SFloatVar* x, SFloatVar* y) {
  double v = 0.0;
  // The dividend is tested first, so when both operands are fixed the quotient goes through
  // createConstantDivide.
  if (arithFloatFixed(x, v)) return createConstantDivide(v, y);
  // A divisor fixed at 0 has no reciprocal: it goes to the partial
  // reciprocal below, which leaves the quotient undefined.
  if (arithFloatFixed(y, v) && v != 0.0) return createFloatTimesConstant(x, 1.0 / v);
  const SFloatRange r = y->getRange();
  // Taken when 0 lies in the divisor's range, its bounds included: [-1, 2] and [0, 3] come here,
  // [1, 3] does not. The quotient is then x times the reciprocal of y, and createFloatTimes may
  // still simplify that product.
  if (!r.empty() && r.min <= 0.0 && 0.0 <= r.max) return createFloatTimes(x, createConstantDivide(1.0, y));
  // A divisor that reaches this point has a range without 0, or an empty one.
  return arithRegisterBinaryFloat(*this, create<SFloatBinaryDivideExpr>(x, y), arithDivideEither);
}

// --- minimum, maximum, remainder ---------------------------------------------------

SIntegerVar* SModel::createMinConstant(SIntegerVar* x, std::int64_t c) {
  if (x->isAbsent()) return absentInteger;
  // With x in [3, 8], c = 2 gives the constant 2, tied to x because x may be optional; c = 9 gives
  // x itself; only a c strictly inside, such as 5, needs an expression.
  if (c <= x->getMin()) return createOptionalConstant(x, c);
  if (c >= x->getMax()) return x;
  if (x->kind() == SIntegerKind::Enumerated) return createEnumMinConstant(static_cast<SIntegerEnumVar*>(x), c);
  auto* e = create<SIntegerMinCstExpr>(x, c);
  arithPrecNodeRule(e, x);
  return arithRegister(*this, e);
}

SIntegerVar* SModel::createMaxConstant(SIntegerVar* x, std::int64_t c) {
  if (x->isAbsent()) return absentInteger;
  // The mirror of the minimum: with x in [3, 8], c = 8 or more gives the constant and c = 3 or
  // less gives x. When x is fixed at c both tests would hold, and the constant wins.
  if (c >= x->getMax()) return createOptionalConstant(x, c);
  if (c <= x->getMin()) return x;
  if (x->kind() == SIntegerKind::Enumerated) return createEnumMaxConstant(static_cast<SIntegerEnumVar*>(x), c);
  auto* e = create<SIntegerMaxCstExpr>(x, c);
  arithPrecNodeRule(e, x);
  return arithRegister(*this, e);
}

// The enumerated forms: the outer factories have settled the trivial cases.
SIntegerVar* SModel::createEnumPlusConstant(SIntegerEnumVar* x, std::int64_t c) {
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerEnumPlusCstExpr>(x, c)));
}

// Unlike the range forms, the enumerated ones are registered without arithPrecNodeRule.
SIntegerVar* SModel::createEnumMinConstant(SIntegerEnumVar* x, std::int64_t c) {
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerEnumMinCstExpr>(x, c)));
}

SIntegerVar* SModel::createEnumMaxConstant(SIntegerEnumVar* x, std::int64_t c) {
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerEnumMaxCstExpr>(x, c)));
}

SFloatVar* SModel::createFloatMinConstant(SFloatVar* x, double c) {
  if (x->isAbsent()) return absentFloat;
  // Same order of tests as the integer version. The constant is made from x, so it keeps the
  // presence of an optional operand.
  if (c <= x->getMin()) return createOptionalFloatConstantOfFloat(x, c);
  if (c >= x->getMax()) return x;
  return arithRegisterFloat(*this, create<SFloatMinCstExpr>(x, c));
}

SFloatVar* SModel::createFloatMaxConstant(SFloatVar* x, double c) {
  if (x->isAbsent()) return absentFloat;
  if (c >= x->getMax()) return createOptionalFloatConstantOfFloat(x, c);
  if (c <= x->getMin()) return x;
  return arithRegisterFloat(*this, create<SFloatMaxCstExpr>(x, c));
}

SIntegerVar* SModel::createMin(SIntegerVar* x, SIntegerVar* y) {
  // No finiteness test is needed, unlike in createPlus: createMinConstant compares the value with
  // the bounds of x, and one at or above the maximum simply answers x. An operand that is fixed
  // but optional is not folded, since its absence matters to the result.
  if (y->isPresent() && y->isFixed()) return createMinConstant(x, y->getMin());
  if (x->isPresent() && x->isFixed()) return createMinConstant(y, x->getMin());
  auto* e = create<SIntegerBinaryMinExpr>(x, y);
  arithPrecNodeRule(e, x);
  arithPrecNodeRule(e, y);
  return arithRegister(*this, e);
}

SIntegerVar* SModel::createMax(SIntegerVar* x, SIntegerVar* y) {
  if (y->isPresent() && y->isFixed()) return createMaxConstant(x, y->getMin());
  if (x->isPresent() && x->isFixed()) return createMaxConstant(y, x->getMin());
  auto* e = create<SIntegerBinaryMaxExpr>(x, y);
  arithPrecNodeRule(e, x);
  arithPrecNodeRule(e, y);
  return arithRegister(*this, e);
}

SIntegerVar* SModel::createModuloConstant(SIntegerVar* x, std::int64_t c) {
  // The shortcuts hold only for a present x. With an optional x, even c = 1 goes to the
  // expression, because a plain 0 would exist when x does not.
  if (x->isPresent()) {
    if (c == 1) return getIntegerConstant(0);
    const SIntRange r = x->getRange();
    if (r.empty()) return x;
    // Values already in [0, c - 1] are their own remainders: for c = 5, an x in [0, 4] is returned
    // as it is. Testing c >= 1 first also means that c - 1 is never computed for the smallest
    // integer, where it would overflow.
    if (c >= 1 && 0 <= r.min && r.max <= c - 1) return x;
  }
  return arithRegister(*this, create<SIntegerModuloCstExpr>(x, c));
}

SIntegerVar* SModel::createModulo(SIntegerVar* x, SIntegerVar* y) {
  // Only a fixed divisor is folded; a fixed x over an open y still builds the binary expression.
  if (y->isPresent() && y->isFixed()) return createModuloConstant(x, y->getMin());
  return arithRegister(*this, create<SIntegerBinaryModuloExpr>(x, y));
}

}  // namespace vorlan
