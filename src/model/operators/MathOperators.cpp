// Operand rules and evaluation of the math function operators.
//
// The rounding operators work with a tolerance of 1e-6, so that a double a
// hair below an integer (the usual residue of floating-point arithmetic)
// floors, rounds and ceils as that integer. Their results outside the 64-bit
// range are undefined rather than saturated to the integer infinities: a
// double that large has long lost the integer it would stand for. The
// double-valued functions are the C library's, NaN and infinities included,
// except that pow treats a NaN operand as contaminating and squares by a
// product.
#include "model/operators/MathOperators.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr double kRoundingTolerance = 1e-6;
using numeric_constants::kTwoPow63;

// --- rounding ---

// An integral operand is already rounded: undefined and the infinities pass
// through unchanged.
void copyInteger(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.setIntValue(expr, evaluator.readInteger(evaluator.model().operandAt(expr, 0)));
}

// A rounded double in the value space: undefined when NaN or outside the
// open range (-2^63, 2^63), where the conversion would be undefined.
std::int64_t roundedToInt64(double r) noexcept {
  if (std::isnan(r) || r <= -kTwoPow63 || r >= kTwoPow63) return kIntUndefined;
  return static_cast<std::int64_t>(r);
}

double readOperand(BSolutionPropagator& evaluator, std::uint32_t expr, std::uint32_t i) {
  return evaluator.readDouble(evaluator.model().operandAt(expr, i));
}

void ceilDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const double x = readOperand(evaluator, expr, 0);
  evaluator.setIntValue(expr, roundedToInt64(std::ceil(x - kRoundingTolerance)));
}

void floorDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const double x = readOperand(evaluator, expr, 0);
  evaluator.setIntValue(expr, roundedToInt64(std::floor(x + kRoundingTolerance)));
}

// Halves round upward: round(2.5) is 3 and round(-2.5) is -2.
void roundDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const double x = readOperand(evaluator, expr, 0);
  evaluator.setIntValue(expr, roundedToInt64(std::floor((x + 0.5) + kRoundingTolerance)));
}

// --- double-valued functions ---

using UnaryFunction = double (*)(double);

// One evaluate function per library function, so the rule keeps a plain
// function pointer. An undefined integer operand reads as NaN.
template <UnaryFunction f>
void applyUnary(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.setDoubleValue(expr, f(readOperand(evaluator, expr, 0)));
}

// The library overloads are not addressable portably; these wrappers are.
double sqrtOf(double x) { return std::sqrt(x); }
double logOf(double x) { return std::log(x); }
double expOf(double x) { return std::exp(x); }
double cosOf(double x) { return std::cos(x); }
double sinOf(double x) { return std::sin(x); }
double tanOf(double x) { return std::tan(x); }

// A NaN operand always gives NaN, also where the C library gives 1
// (pow(NaN, 0), pow(1, NaN)): an undefined operand must not vanish. The
// common square is a product, exact where the library need not be.
void powDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const double a = readOperand(evaluator, expr, 0);
  const double b = readOperand(evaluator, expr, 1);
  double r = 0;
  if (std::isnan(a) || std::isnan(b)) {
    r = std::numeric_limits<double>::quiet_NaN();
  } else if (b == 2) {
    r = a * a;
  } else {
    r = std::pow(a, b);
  }
  evaluator.setDoubleValue(expr, r);
}

// Rule 1 passes an integral operand through; rule 2 rounds the operand
// types in `roundedTypes` with `round`.
void addRoundingRules(Operator& op, TypeMask roundedTypes, EvaluateFn round) {
  op.addRule(OperandRule(1, 1, masks::kIntegral, 0, 0, ExprType::Int).withEvaluate(copyInteger));
  op.addRule(OperandRule(1, 1, roundedTypes, 0, 0, ExprType::Int).withEvaluate(round));
}

void addUnaryDoubleRule(Operator& op, EvaluateFn evaluate) {
  op.addRule(OperandRule(1, 1, masks::kNumeric, 0, 0, ExprType::Double).withEvaluate(evaluate));
}

}  // namespace

OpCeil::OpCeil() : Operator(op::kCeil, "ceil") { addRoundingRules(*this, maskOf(ExprType::Double), ceilDouble); }

// floor's rounding rule also lists the integral types; rule 1 takes them first.
OpFloor::OpFloor() : Operator(op::kFloor, "floor") { addRoundingRules(*this, masks::kNumeric, floorDouble); }

OpRound::OpRound() : Operator(op::kRound, "round") {
  addRoundingRules(*this, maskOf(ExprType::Double), roundDouble);
}

OpSqrt::OpSqrt() : Operator(op::kSqrt, "sqrt") { addUnaryDoubleRule(*this, applyUnary<sqrtOf>); }

OpLog::OpLog() : Operator(op::kLog, "log") { addUnaryDoubleRule(*this, applyUnary<logOf>); }

OpExp::OpExp() : Operator(op::kExp, "exp") { addUnaryDoubleRule(*this, applyUnary<expOf>); }

OpPow::OpPow() : Operator(op::kPow, "pow") {
  addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Double).withEvaluate(powDouble));
}

OpCos::OpCos() : Operator(op::kCos, "cos") { addUnaryDoubleRule(*this, applyUnary<cosOf>); }

OpSin::OpSin() : Operator(op::kSin, "sin") { addUnaryDoubleRule(*this, applyUnary<sinOf>); }

OpTan::OpTan() : Operator(op::kTan, "tan") { addUnaryDoubleRule(*this, applyUnary<tanOf>); }

void registerMathOperators(OperatorRegistry& registry) {
  static const OpCeil ceil;
  static const OpFloor floor;
  static const OpRound round;
  static const OpSqrt sqrt;
  static const OpLog log;
  static const OpExp exp;
  static const OpPow pow;
  static const OpCos cos;
  static const OpSin sin;
  static const OpTan tan;
  registry.add(ceil);
  registry.add(floor);
  registry.add(round);
  registry.add(sqrt);
  registry.add(log);
  registry.add(exp);
  registry.add(pow);
  registry.add(cos);
  registry.add(sin);
  registry.add(tan);
}

}  // namespace vorlan
