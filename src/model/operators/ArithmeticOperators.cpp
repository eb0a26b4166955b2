// Operand rules and printer data of the arithmetic operators, and the
// evaluation of sum.
#include "model/operators/ArithmeticOperators.h"

#include <cmath>
#include <memory>

#include "model/BArray.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/ExactSum.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/SegmentAnalysis.h"
#include "model/operators/Registration.h"
#include "presolve/NumericHelpers.h"

namespace vorlan {

namespace {

constexpr TypeMask kDouble = maskOf(ExprType::Double);
constexpr TypeMask kFunction = maskOf(ExprType::Function);
// What an integer fold can run over without a lambda.
constexpr TypeMask kCountable =
    maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::UnorderedCollection, ExprType::OrderedCollection);

// The evaluate functions of the six aggregate rules, in rule order; null
// where an operator's evaluation is not written yet.
struct AggregateEvaluation {
  EvaluateFn variadicInt = nullptr;
  EvaluateFn variadicDouble = nullptr;
  EvaluateFn elementsInt = nullptr;
  EvaluateFn elementsDouble = nullptr;
  EvaluateFn lambdaInt = nullptr;
  EvaluateFn lambdaDouble = nullptr;
};

// The six rules shared by sum, prod, max and min; they differ only in the
// smallest operand count of the variadic integer rule.
void addAggregateRules(Operator& op, std::uint32_t variadicMin, const AggregateEvaluation& evaluation = {}) {
  op.addRule(OperandRule(variadicMin, kUnbounded, masks::kIntegral, masks::kIntegral, masks::kIntegral, ExprType::Int)
                 .withEvaluate(evaluation.variadicInt));
  op.addRule(OperandRule(1, kUnbounded, masks::kNumeric, masks::kNumeric, masks::kNumeric, ExprType::Double)
                 .withEvaluate(evaluation.variadicDouble));
  op.addRule(OperandRule(1, 1, kCountable, 0, 0, ExprType::Int).withEvaluate(evaluation.elementsInt));
  op.addRule(
      OperandRule(1, 1, maskOf(ExprType::DoubleArray), 0, 0, ExprType::Double).withEvaluate(evaluation.elementsDouble));
  // The two lambda rules have equal masks: only the body's type tells them apart.
  op.addRule(OperandRule(2, 2, masks::kIterable, kFunction, 0, ExprType::Int)
                 .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(masks::kIntegral))
                 .withEvaluate(evaluation.lambdaInt));
  op.addRule(OperandRule(2, 2, masks::kIterable, kFunction, 0, ExprType::Double)
                 .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(kDouble))
                 .withEvaluate(evaluation.lambdaDouble));
}

// --- sum ---

// Integer addition of the value space: undefined wins, opposite infinities
// are undefined, and a finite sum that leaves the 64-bit range saturates to
// the infinity of its sign instead of wrapping around.
void addCombine(std::int64_t& accumulator, std::int64_t value) { accumulator = addIntValues(accumulator, value); }

void sumOperandsInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldOperands(expr, 0, 0, addCombine);
}

void sumOperandsDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  ExactSum sum;
  for (std::uint32_t j = 0; j < model.operandCount(expr); ++j) sum.add(evaluator.readDouble(model.operandAt(expr, j)));
  evaluator.setDoubleValue(expr, sum.value());
}

void sumElementsInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldElements(expr, 0, 0, addCombine);
}

void sumElementsDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BArray* array = evaluator.arrayValue(evaluator.model().operandAt(expr, 0));
  if (array == nullptr) {
    evaluator.setDoubleValue(expr, std::nan(""));
    return;
  }
  ExactSum sum;
  for (std::uint32_t i = 0; i < array->count(); ++i) {
    sum.add(arrayElementAsDouble(*array, i));
    if ((i + 1) % BSolutionPropagator::kInterruptPollInterval == 0) BSolutionPropagator::pollInterrupt();
  }
  evaluator.setDoubleValue(expr, sum.value());
}

// Over a long interval, once per segment of constant body value.
void sumLambdaInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  SegmentAnalysis analysis(evaluator, expr);
  if (!analysis.usable()) {
    evaluator.foldLambda(expr, 0, 0, addCombine);
    return;
  }
  std::int64_t total = 0;
  analysis.forEachSegment([&](std::int64_t length, std::uint32_t body) {
    addCombine(total, multiplyInt64Saturated(length, evaluator.readInteger(body)));
  });
  evaluator.setIntValue(expr, total);
  evaluator.markEvaluated(expr);
}

void sumLambdaDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  ExactSum sum;
  const BSolutionPropagator::Iteration r =
      evaluator.iterateLambda(expr, [&](std::uint32_t body) { sum.add(evaluator.readDouble(body)); });
  evaluator.setDoubleValue(expr, r == BSolutionPropagator::Iteration::Undefined ? std::nan("") : sum.value());
  evaluator.markEvaluated(expr);
}

constexpr AggregateEvaluation kSumEvaluation{sumOperandsInt,    sumOperandsDouble, sumElementsInt,
                                             sumElementsDouble, sumLambdaInt,      sumLambdaDouble};

// An integral rule followed by a double rule, both over exactly `count` operands.
void addIntegralThenDoubleRules(Operator& op, std::uint32_t count) {
  op.addRule(OperandRule(count, count, masks::kIntegral, masks::kIntegral, 0, ExprType::Int));
  op.addRule(OperandRule(count, count, masks::kNumeric, masks::kNumeric, 0, ExprType::Double));
}

void setInfix(Operator& op, const char* symbol, std::int32_t precedence) {
  op.symbol = symbol;
  op.precedence = precedence;
  op.associativity = Associativity::Left;
}

}  // namespace

OpSum::OpSum() : OpNary(op::kSum, "sum") {
  addAggregateRules(*this, 0, kSumEvaluation);
  setInfix(*this, "+", 3);
}

OpSub::OpSub() : OpBinary(op::kSub, "sub") {
  addIntegralThenDoubleRules(*this, 2);
  setInfix(*this, "-", 3);
}

OpProd::OpProd() : OpNary(op::kProd, "prod") {
  addAggregateRules(*this, 0);
  setInfix(*this, "*", 2);
}

OpMax::OpMax() : OpNary(op::kMax, "max") { addAggregateRules(*this, 1); }

OpMin::OpMin() : OpNary(op::kMin, "min") { addAggregateRules(*this, 1); }

OpAbs::OpAbs() : Operator(op::kAbs, "abs") {
  addRule(OperandRule(1, 1, masks::kIntegral, 0, 0, ExprType::Int));
  addRule(OperandRule(1, 1, kDouble, 0, 0, ExprType::Double));
}

OpDist::OpDist() : Operator(op::kDist, "dist") { addIntegralThenDoubleRules(*this, 2); }

OpDiv::OpDiv() : OpBinary(op::kDiv, "div") {
  addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Double));
  setInfix(*this, "/", 2);
}

OpMod::OpMod() : OpBinary(op::kMod, "mod") {
  addRule(OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Int));
  setInfix(*this, "%", 2);
}

void registerArithmeticOperators(OperatorRegistry& registry) {
  static const OpSum sum;
  static const OpSub sub;
  static const OpProd prod;
  static const OpMax max;
  static const OpMin min;
  static const OpAbs abs;
  static const OpDist dist;
  static const OpDiv div;
  static const OpMod mod;
  registry.add(sum);
  registry.add(sub);
  registry.add(prod);
  registry.add(max);
  registry.add(min);
  registry.add(abs);
  registry.add(dist);
  registry.add(div);
  registry.add(mod);
}

}  // namespace vorlan
