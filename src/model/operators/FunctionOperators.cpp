// Typing of functions, calls and ranges.
//
// A lambda call is typed by typing the lambda's body in a scope keyed by the
// lambda, with the arguments bound to the types of the call's values; the
// scope undoes every type set for that use when it closes. The discriminator
// and the return policy of the lambda-call rule each type the body once:
// rule objects keep no state between the two.
#include "model/operators/FunctionOperators.h"

#include <cassert>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BDynamicArray.h"
#include "model/BFunctionData.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

// Bodies a lambda call may return: every type from boolean to the
// one-dimensional double array.
constexpr TypeMask kLambdaCallResults = maskOf(ExprType::Bool, ExprType::Int, ExprType::Double, ExprType::Interval,
                                               ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray);
constexpr TypeMask kExternalCallResults =
    maskOf(ExprType::Int, ExprType::Double, ExprType::IntArray, ExprType::DoubleArray);

bool isLambda(const BModel& model, std::uint32_t e) { return model.op(e) == op::kLambdaFunction; }

void evaluateLambdaCall(BSolutionPropagator& evaluator, std::uint32_t call);

bool inArgumentList(const BModel& model, std::uint32_t lambda, std::uint32_t x) {
  const std::uint32_t n = model.operandCount(lambda);
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    if (model.operandAt(lambda, i) == x) return true;
  }
  return false;
}

// The lambda whose argument list holds `x`, searched outwards from x
// (x + 1, x - 1, x + 2, ...): a lambda is usually created next to its
// arguments. kNoExpression when no lambda lists x.
std::uint32_t lambdaOfArgument(const BModel& model, std::uint32_t x) {
  const std::uint64_t count = model.expressionCount();
  for (std::uint64_t d = 1; d <= x || x + d < count; ++d) {
    if (x + d < count) {
      const auto above = static_cast<std::uint32_t>(x + d);
      if (isLambda(model, above) && inArgumentList(model, above, x)) return above;
    }
    if (d <= x) {
      const auto below = static_cast<std::uint32_t>(x - d);
      if (isLambda(model, below) && inArgumentList(model, below, x)) return below;
    }
  }
  return kNoExpression;
}

}  // namespace

namespace {

// Calls the host function on the values of operands 1 and later. An array
// result is stored as the call's value, which then owns it. A function
// object that is not a host function's (one that only knows its return
// type) has nothing to call: its values are undefined, as after the host
// detached its function.
void evaluateExternalCall(BSolutionPropagator& evaluator, std::uint32_t call) {
  const BModel& model = evaluator.model();
  // The discriminator accepted operand 0 as an externalFunction record, whose
  // payload is its data object.
  const auto* function = dynamic_cast<const BFunctionData*>(model.data(model.operandAt(call, 0)));
  assert(function != nullptr);
  const auto* host = dynamic_cast<const BNativeFunctionData*>(function);
  const BOperandsArguments arguments(evaluator, call, 1, model.operandCount(call));
  switch (function->returnType()) {
    case ExprType::IntArray: {
      auto result = std::make_unique<BIntDynamicArray>(false);
      if (host != nullptr) host->evaluateIntArray(&arguments, *result);
      result->setReadOnly();
      evaluator.setArrayValue(call, std::move(result));
      return;
    }
    case ExprType::DoubleArray: {
      auto result = std::make_unique<BDoubleDynamicArray>(false);
      if (host != nullptr) host->evaluateDoubleArray(&arguments, *result);
      result->setReadOnly();
      evaluator.setArrayValue(call, std::move(result));
      return;
    }
    case ExprType::Int:
      evaluator.setIntValue(call, host != nullptr ? host->evaluateInt(&arguments) : kIntUndefined);
      break;
    default:
      evaluator.setDoubleValue(call, host != nullptr ? host->evaluateDouble(&arguments) : std::nan(""));
      break;
  }
  evaluator.markEvaluated(call);
}

}  // namespace

// --- descriptors ---

OpExternalFunction::OpExternalFunction() : Operator(op::kExternalFunction, "externalFunction") {
  addRule(OperandRule(0, 0, 0, 0, 0, ExprType::Function));
  hasData = true;
}

OpCall::OpCall() : Operator(op::kCall, "call") {
  addRule(OperandRule(1, kUnbounded, maskOf(ExprType::Function), masks::kNumeric, masks::kNumeric, ExprType::Untyped)
              .withDiscriminator(std::make_unique<LambdaCallOperatorDiscriminator>())
              .withReturnPolicy(std::make_unique<LambdaCallReturnPolicy>())
              .withEvaluate(evaluateLambdaCall));
  addRule(OperandRule(1, kUnbounded, maskOf(ExprType::Function), masks::kAnyValue, masks::kAnyValue, ExprType::Untyped)
              .withDiscriminator(std::make_unique<ExternalCallOperatorDiscriminator>())
              .withReturnPolicy(std::make_unique<ExternalCallReturnPolicy>())
              .withEvaluate(evaluateExternalCall));
}

std::uint32_t OpCall::dimensions(BModelPropagator& propagator, std::uint32_t expr) const {
  return propagator.isArray(expr) ? 1 : 0;
}

OpLambdaFunction::OpLambdaFunction() : Operator(op::kLambdaFunction, "lambdaFunction") {
  addRule(OperandRule(1, kUnbounded, masks::kAll, masks::kAll, masks::kAll, ExprType::Function)
              .withChecker(std::make_unique<LambdaFunctionOperatorChecker>()));
}

OpArgument::OpArgument() : Operator(op::kArgument, "argument") {
  for (ExprType t : {ExprType::Bool, ExprType::Int, ExprType::Double, ExprType::BoolArray, ExprType::IntArray,
                     ExprType::DoubleArray}) {
    addRule(OperandRule(0, 0, 0, 0, 0, t));
  }
}

std::uint32_t OpArgument::dimensions(BModelPropagator& propagator, std::uint32_t expr) const {
  if (propagator.typeOf(expr) != ExprType::Untyped) return propagator.isArray(expr) ? 1 : 0;
  const BModel& model = propagator.model();
  const std::uint32_t lambda = lambdaOfArgument(model, expr);
  if (lambda == kNoExpression || model.operandAt(lambda, 0) == expr) return 0;
  // x is not the first argument, so the lambda has at least three operands.
  const std::uint32_t y = model.operandAt(lambda, 2);
  if (propagator.typeOf(y) != ExprType::Untyped) return propagator.isArray(y) ? 1 : 0;
  return model.op(y) == op::kArray ? 1 : 0;
}

namespace {

// [operand 0, operand 1), undefined bounds kept as they are.
void evaluateRange(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  evaluator.setIntervalValue(expr, BInterval{evaluator.readInteger(model.operandAt(expr, 0)),
                                             evaluator.readInteger(model.operandAt(expr, 1))});
}

// Applies the called lambda to the call's values. The body is typed and
// evaluated inside scopes keyed by the lambda, so its types and values for
// this call are undone when they close; the result is taken out of the body
// before that and stored afterwards, in the call's own scope.
void evaluateLambdaCall(BSolutionPropagator& evaluator, std::uint32_t call) {
  const BModel& model = evaluator.model();
  const std::uint32_t lambda = model.operandAt(call, 0);
  const std::uint32_t n = model.operandCount(lambda);
  const std::uint32_t body = model.operandAt(lambda, n - 1);
  const ExprType type = evaluator.typeOf(call);
  std::int64_t intResult = kIntUndefined;
  double doubleResult = 0.0;
  BInterval intervalResult{kIntUndefined, kIntUndefined};
  std::unique_ptr<BArray> arrayResult;
  {
    ValueScope values(evaluator, lambda);
    TypeScope types(evaluator.types(), lambda);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      evaluator.types().setInferredType(model.operandAt(lambda, i), evaluator.typeOf(model.operandAt(call, i + 1)));
    }
    evaluator.types().inferType(body);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      const std::uint32_t argument = model.operandAt(lambda, i);
      const std::uint32_t value = model.operandAt(call, i + 1);
      if (evaluator.typeOf(value) == ExprType::Double) {
        evaluator.setDoubleValue(argument, evaluator.doubleValue(value));
      } else {
        evaluator.setIntValue(argument, evaluator.intValue(value));
      }
      evaluator.markEvaluated(argument);
    }
    evaluator.evaluate(body);
    if (inMask(masks::kIntegral, type)) {
      intResult = evaluator.readInteger(body);
    } else if (type == ExprType::Double) {
      doubleResult = evaluator.readDouble(body);
    } else if (type == ExprType::Interval) {
      if (const BInterval* interval = evaluator.intervalValue(body)) intervalResult = *interval;
    } else if (inMask(masks::kArray, type)) {
      // A clone: the body's array is undone with the scope (and a view of
      // the body's operands detaches here).
      if (const BArray* array = evaluator.arrayValue(body)) arrayResult = array->clone();
    }
  }
  if (inMask(masks::kIntegral, type)) {
    evaluator.setIntValue(call, intResult);
  } else if (type == ExprType::Double) {
    evaluator.setDoubleValue(call, doubleResult);
  } else if (type == ExprType::Interval) {
    evaluator.setIntervalValue(call, intervalResult);
  } else if (inMask(masks::kArray, type)) {
    evaluator.setArrayValue(call, std::move(arrayResult));
  }
  evaluator.markEvaluated(call);
}

}  // namespace

OpRange::OpRange() : Operator(op::kRange, "range") {
  addRule(OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Interval).withEvaluate(evaluateRange));
  precedence = 8;
  associativity = Associativity::Left;
}

// --- rule objects ---

void LambdaFunctionOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  const std::uint32_t n = model.operandCount(expr);
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    if (model.op(model.operandAt(expr, i)) != op::kArgument) {
      throw BuilderError("The first N-1 operands of a LambdaFunction must be expressions with operator 'VnArgument'");
    }
  }
}

ExprType typeLambdaCall(BModelPropagator& propagator, std::uint32_t call, std::uint32_t lambda) {
  const BModel& model = propagator.model();
  const std::uint32_t n = model.operandCount(lambda);
  assert(n >= 1 && model.operandCount(call) == n);
  const std::uint32_t body = model.operandAt(lambda, n - 1);
  TypeScope scope(propagator, lambda);
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    propagator.setInferredType(model.operandAt(lambda, i), propagator.typeOf(model.operandAt(call, i + 1)));
  }
  propagator.inferType(body);
  return propagator.typeOf(body);
}

bool LambdaCallOperatorDiscriminator::test(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) == 0) return false;
  const std::uint32_t lambda = model.operandAt(expr, 0);
  if (!isLambda(model, lambda) || model.operandCount(lambda) != model.operandCount(expr)) return false;
  return inMask(kLambdaCallResults, typeLambdaCall(propagator, expr, lambda));
}

void LambdaCallOperatorDiscriminator::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) == 0 || !isLambda(model, model.operandAt(expr, 0))) {
    throw BuilderError("Operand 0 of " + model.displayName(expr) + " must be a lambda function.");
  }
  const std::uint32_t lambda = model.operandAt(expr, 0);
  // Signed: a lambda without operands is refused by the close, but a
  // propagator may run on an open model.
  const std::int64_t expected = std::int64_t{model.operandCount(lambda)} - 1;
  const std::int64_t provided = std::int64_t{model.operandCount(expr)} - 1;
  if (expected != provided) {
    throw BuilderError("Exactly " + std::to_string(expected) + " argument(s) must be passed to the function " +
                       model.displayName(lambda) + ", but " + std::to_string(provided) + " provided");
  }
  const ExprType body = typeLambdaCall(propagator, expr, lambda);
  if (!inMask(kLambdaCallResults, body)) {
    throw BuilderError("The function " + model.displayName(lambda) + " must return a value of type " +
                       typeListText(kLambdaCallResults) + ". Type returned: " + typeListText(maskOf(body)) + ".");
  }
}

bool ExternalCallOperatorDiscriminator::test(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  return model.operandCount(expr) > 0 && model.op(model.operandAt(expr, 0)) == op::kExternalFunction;
}

void ExternalCallOperatorDiscriminator::check(BModelPropagator& propagator, std::uint32_t expr) const {
  if (!test(propagator, expr)) {
    throw BuilderError("Operand 0 of " + propagator.model().displayName(expr) + " must be an external function.");
  }
}

ExprType LambdaCallReturnPolicy::resultType(BModelPropagator& propagator, std::uint32_t expr) const {
  return typeLambdaCall(propagator, expr, propagator.model().operandAt(expr, 0));
}

TypeMask LambdaCallReturnPolicy::resultTypes() const { return kLambdaCallResults; }

ExprType ExternalCallReturnPolicy::resultType(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  const std::uint32_t f = model.operandAt(expr, 0);
  // Only a record without operands holds a data pointer in its payload.
  if (model.op(f) != op::kExternalFunction || model.operandCount(f) != 0) return ExprType::Untyped;
  const auto* data = dynamic_cast<const BFunctionData*>(model.data(f));
  return data != nullptr ? data->returnType() : ExprType::Untyped;
}

TypeMask ExternalCallReturnPolicy::resultTypes() const { return kExternalCallResults; }

// --- registration ---

void registerFunctionOperators(OperatorRegistry& registry) {
  static const OpExternalFunction externalFunction;
  static const OpCall call;
  static const OpLambdaFunction lambdaFunction;
  static const OpArgument argument;
  static const OpRange range;
  registry.add(externalFunction);
  registry.add(call);
  registry.add(lambdaFunction);
  registry.add(argument);
  registry.add(range);
}

}  // namespace vorlan
