// Operand rules and checkers of scalar and piecewise.
//
// Both operators need arrays whose shape the model alone fixes, read through
// the constant array values of the array operators. piecewise reads the
// elements of its two constant arrays at check time; scalar only needs
// lengths, which a step array knows from its last breakpoint.
#include "model/operators/ArrayArithmeticOperators.h"

#include <cstdint>
#include <memory>
#include <string>

#include "api/Errors.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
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
              .withChecker(std::make_unique<ScalarOperatorChecker>()));
  addRule(OperandRule(2, 2, kNumberArrays, kNumberArrays, 0, ExprType::Double)
              .withChecker(std::make_unique<ScalarOperatorChecker>()));
}

OpPiecewise::OpPiecewise() : Operator(op::kPiecewise, "piecewise") {
  addRule(OperandRule(3, 3, kNumberArrays, kNumberArrays, masks::kNumeric, ExprType::Double)
              .withChecker(std::make_unique<PiecewiseOperatorChecker>()));
}

void registerArrayArithmeticOperators(OperatorRegistry& registry) {
  static const OpScalar scalar;
  static const OpPiecewise piecewise;
  registry.add(scalar);
  registry.add(piecewise);
}

}  // namespace vorlan
