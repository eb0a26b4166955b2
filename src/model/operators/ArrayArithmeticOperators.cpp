// Operand rules and checkers of scalar and piecewise.
//
// Both operators need arrays whose shape the model alone fixes, read through
// the constant array values of the array operators. piecewise reads the
// elements of its two constant arrays at check time; scalar only needs
// lengths, which a step array knows from its last breakpoint.
//
// Evaluation reads the evaluated array values of the operands. The checks
// make the lengths agree, but an operand may still have no value (or, for a
// step array, a length its value cannot carry); such an evaluation gives the
// undefined integer or NaN instead of reading past what is there.
#include "model/operators/ArrayArithmeticOperators.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/operators/ArrayOperators.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kNumberArrays = maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray);
constexpr TypeMask kIntegerArrays = maskOf(ExprType::BoolArray, ExprType::IntArray);

// Whether the model alone fixes the length of an array operand of scalar.
// Step arrays count only over int or double values.
bool staticArrayLength(BModelPropagator& propagator, std::uint32_t e, std::int64_t& length) {
  const BModel& model = propagator.model();
  if (model.op(e) == op::kStepArray &&
      (model.operandCount(e) != 2 ||
       !inMask(maskOf(ExprType::IntArray, ExprType::DoubleArray), propagator.typeOf(model.operandAt(e, 1))))) {
    return false;
  }
  return constantArrayLength(propagator, e, length);
}

using numeric_constants::kNaN;

struct ArrayPair {
  const BArray* a = nullptr;
  const BArray* b = nullptr;
};

// The values of operands 0 and 1 when both have one and their lengths
// agree; two nulls otherwise.
ArrayPair operandArrays(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const BArray* a = evaluator.arrayValue(model.operandAt(expr, 0));
  const BArray* b = evaluator.arrayValue(model.operandAt(expr, 1));
  if (a == nullptr || b == nullptr || a->count() != b->count()) return {};
  return {a, b};
}

void pollEvery(std::uint32_t i) {
  if ((i + 1) % kInterruptPollPeriod == 0) throwIfInterrupted();
}

// Products saturate to the infinity of their sign; an undefined element, or
// two opposite infinities met in the sum, make the result undefined.
void scalarInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = operandArrays(evaluator, expr);
  if (a == nullptr) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  std::int64_t total = 0;
  for (std::uint32_t i = 0; i < a->count(); ++i) {
    total = addIntValues(total, multiplyInt64Saturated(arrayElementAsInt(*a, i), arrayElementAsInt(*b, i)));
    pollEvery(i);
  }
  evaluator.setIntValue(expr, total);
}

// Plain double arithmetic, in element order.
void scalarDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = operandArrays(evaluator, expr);
  if (a == nullptr) {
    evaluator.setDoubleValue(expr, kNaN);
    return;
  }
  double total = 0.0;
  for (std::uint32_t i = 0; i < a->count(); ++i) {
    total += arrayElementAsDouble(*b, i) * arrayElementAsDouble(*a, i);
    pollEvery(i);
  }
  evaluator.setDoubleValue(expr, total);
}

// Linear interpolation between consecutive breakpoints X (operand 0) and
// values Y (operand 1), defined on [X[0], X[n - 1]] only. At a repeated
// breakpoint the later point wins, so the function is continuous from the
// right there. NaN outside the breakpoints and for a NaN x.
double interpolate(const BArray& xs, const BArray& ys, double x) {
  const std::uint32_t n = xs.count();
  if (n == 0 || x < arrayElementAsDouble(xs, 0)) return kNaN;
  double c = arrayElementAsDouble(xs, 0);
  double d = arrayElementAsDouble(ys, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double xi = arrayElementAsDouble(xs, i);
    const double yi = arrayElementAsDouble(ys, i);
    if (x < xi) return ((yi - d) * (x - c)) / (xi - c) + d;
    c = xi;
    d = yi;
  }
  return x == c ? d : kNaN;
}

void piecewise(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [xs, ys] = operandArrays(evaluator, expr);
  const double x = evaluator.readDouble(evaluator.model().operandAt(expr, 2));
  evaluator.setDoubleValue(expr, xs == nullptr ? kNaN : interpolate(*xs, *ys, x));
}

}  // namespace

void ScalarOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) != 2) return;
  std::int64_t left = 0;
  std::int64_t right = 0;
  if (!staticArrayLength(propagator, model.operandAt(expr, 0), left) ||
      !staticArrayLength(propagator, model.operandAt(expr, 1), right)) {
    throw BuilderError("Operands of expression " + model.displayName(expr) + " must be static arrays.");
  }
  if (left != right) {
    throw BuilderError("Operands of expression " + model.displayName(expr) +
                       " must be two arrays with the same number of elements.");
  }
}

void PiecewiseOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) < 2) return;  // the operand count is the rule check's to report
  const std::string name = model.displayName(expr);
  // Only listed values are accepted, as the message says: not step arrays.
  const std::unique_ptr<BArray> breakpoints = constantArrayOf(propagator, model.operandAt(expr, 0));
  const std::unique_ptr<BArray> values = constantArrayOf(propagator, model.operandAt(expr, 1));
  if (!breakpoints || !values || breakpoints->isStepArray() || values->isStepArray()) {
    throw BuilderError("Operands 0 and 1 of " + name +
                       " must be constArrays or one-dimensional arrays filled only with constants.");
  }
  if (breakpoints->count() != values->count()) {
    throw BuilderError("Operands 0 and 1 of " + name + " must be two arrays of same length.");
  }
  if (breakpoints->count() < 2) throw BuilderError("Operand 0 of " + name + " must contain at least two values.");
  if (values->count() < 2) throw BuilderError("Operand 1 of " + name + " must contain at least two values.");
  if (!elementsInOrder(*breakpoints, ElementOrder::NonDecreasing)) {
    throw BuilderError("Operand 0 of " + name + " must be an array sorted in ascending order.");
  }
}

OpScalar::OpScalar() : Operator(op::kScalar, "scalar") {
  addRule(OperandRule(2, 2, kIntegerArrays, kIntegerArrays, 0, ExprType::Int)
              .withChecker(std::make_unique<ScalarOperatorChecker>())
              .withEvaluate(scalarInt));
  addRule(OperandRule(2, 2, kNumberArrays, kNumberArrays, 0, ExprType::Double)
              .withChecker(std::make_unique<ScalarOperatorChecker>())
              .withEvaluate(scalarDouble));
}

OpPiecewise::OpPiecewise() : Operator(op::kPiecewise, "piecewise") {
  addRule(OperandRule(3, 3, kNumberArrays, kNumberArrays, masks::kNumeric, ExprType::Double)
              .withChecker(std::make_unique<PiecewiseOperatorChecker>())
              .withEvaluate(piecewise));
}

void registerArrayArithmeticOperators(OperatorRegistry& registry) {
  static const OpScalar scalar;
  static const OpPiecewise piecewise;
  registry.add(scalar);
  registry.add(piecewise);
}

}  // namespace vorlan
