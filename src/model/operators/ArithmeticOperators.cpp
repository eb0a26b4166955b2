// Operand rules, printer data and evaluation of the arithmetic operators.
//
// Integer results live in the value space of NumericHelpers.h: the smallest
// 64-bit integer is undefined, the largest and the smallest plus one are the
// infinities. Sums, differences, products and distances whose exact result
// leaves the finite range saturate to the infinity of its sign; none of them
// wraps around, which could land on the undefined code or flip a sign.
// Double results follow IEEE arithmetic (NaN is undefined); double sums are
// compensated (ExactSum) so that they depend little on operand order.
#include "core/Interrupt.h"
#include "model/operators/ArithmeticOperators.h"

#include <cmath>
#include <limits>
#include <memory>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/ExactSum.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/SegmentAnalysis.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kDouble = maskOf(ExprType::Double);
constexpr TypeMask kFunction = maskOf(ExprType::Function);
// What an integer fold can run over without a lambda.
constexpr TypeMask kCountable =
    maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::UnorderedCollection, ExprType::OrderedCollection);

using numeric_constants::kNaN;
using numeric_constants::kInfinity;

// The evaluate functions of the six aggregate rules, in rule order.
struct AggregateEvaluation {
  EvaluateFn variadicInt;
  EvaluateFn variadicDouble;
  EvaluateFn elementsInt;
  EvaluateFn elementsDouble;
  EvaluateFn lambdaInt;
  EvaluateFn lambdaDouble;
};

// The six rules shared by sum, prod, max and min; they differ only in the
// smallest operand count of the variadic integer rule.
void addAggregateRules(Operator& op, std::uint32_t variadicMin, const AggregateEvaluation& evaluation) {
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
    if ((i + 1) % kInterruptPollPeriod == 0) throwIfInterrupted();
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

// --- double folds of prod, min and max ---

using DoubleCombine = void (*)(double& accumulator, double value);

// Over the operands (the double rule has at least one).
template <DoubleCombine combine>
void foldOperandsDouble(BSolutionPropagator& evaluator, std::uint32_t expr, double initial) {
  const BModel& model = evaluator.model();
  double accumulator = initial;
  for (std::uint32_t j = 0; j < model.operandCount(expr); ++j) {
    combine(accumulator, evaluator.readDouble(model.operandAt(expr, j)));
  }
  evaluator.setDoubleValue(expr, accumulator);
}

// Over the elements of the double array operand: NaN without an array.
template <DoubleCombine combine>
void foldElementsDouble(BSolutionPropagator& evaluator, std::uint32_t expr, double emptyValue, double initial) {
  const BArray* array = evaluator.arrayValue(evaluator.model().operandAt(expr, 0));
  if (array == nullptr) {
    evaluator.setDoubleValue(expr, kNaN);
    return;
  }
  double accumulator = array->count() == 0 ? emptyValue : initial;
  for (std::uint32_t i = 0; i < array->count(); ++i) {
    combine(accumulator, arrayElementAsDouble(*array, i));
    if ((i + 1) % kInterruptPollPeriod == 0) throwIfInterrupted();
  }
  evaluator.setDoubleValue(expr, accumulator);
}

// Over the body at every value of the iterable, or, when `perSegment` and a
// segment analysis succeeds, once per segment of constant body value.
template <DoubleCombine combine>
void foldLambdaDouble(BSolutionPropagator& evaluator, std::uint32_t expr, double emptyValue, double initial,
                      bool perSegment) {
  double accumulator = initial;
  const auto visit = [&](std::uint32_t body) { combine(accumulator, evaluator.readDouble(body)); };
  if (perSegment) {
    SegmentAnalysis analysis(evaluator, expr);
    if (analysis.usable()) {
      analysis.forEachSegment([&](std::int64_t, std::uint32_t body) { visit(body); });
      evaluator.setDoubleValue(expr, accumulator);
      return;
    }
  }
  using Iteration = BSolutionPropagator::Iteration;
  const Iteration r = evaluator.iterateLambda(expr, visit);
  evaluator.setDoubleValue(expr, r == Iteration::Undefined ? kNaN : r == Iteration::Empty ? emptyValue : accumulator);
}

// --- prod ---

void multiplyCombine(std::int64_t& accumulator, std::int64_t value) {
  accumulator = multiplyInt64Saturated(accumulator, value);
}

void multiplyDoubleCombine(double& accumulator, double value) { accumulator *= value; }

void prodOperandsInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldOperands(expr, 1, 1, multiplyCombine);
}

void prodOperandsDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  foldOperandsDouble<multiplyDoubleCombine>(evaluator, expr, 1);
}

void prodElementsInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldElements(expr, 1, 1, multiplyCombine);
}

void prodElementsDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  foldElementsDouble<multiplyDoubleCombine>(evaluator, expr, 1, 1);
}

// Point by point: a segment's value would have to be raised to its length.
void prodLambdaInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldLambda(expr, 1, 1, multiplyCombine);
}

void prodLambdaDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  foldLambdaDouble<multiplyDoubleCombine>(evaluator, expr, 1, 1, false);
}

constexpr AggregateEvaluation kProdEvaluation{prodOperandsInt,    prodOperandsDouble, prodElementsInt,
                                              prodElementsDouble, prodLambdaInt,      prodLambdaDouble};

// --- min and max ---

// One undefined value makes the extremum undefined; the initial values are
// the infinities, and an empty fold is undefined.
void minCombine(std::int64_t& accumulator, std::int64_t value) {
  if (accumulator == kIntUndefined || value == kIntUndefined) {
    accumulator = kIntUndefined;
  } else if (value < accumulator) {
    accumulator = value;
  }
}

void maxCombine(std::int64_t& accumulator, std::int64_t value) {
  if (accumulator == kIntUndefined || value == kIntUndefined) {
    accumulator = kIntUndefined;
  } else if (value > accumulator) {
    accumulator = value;
  }
}

void minDoubleCombine(double& accumulator, double value) {
  if (std::isnan(accumulator) || std::isnan(value)) {
    accumulator = kNaN;
  } else if (value < accumulator) {
    accumulator = value;
  }
}

void maxDoubleCombine(double& accumulator, double value) {
  if (std::isnan(accumulator) || std::isnan(value)) {
    accumulator = kNaN;
  } else if (value > accumulator) {
    accumulator = value;
  }
}

// The evaluation of min (kMin) or max, from its combine steps and the
// integer and double values nothing can beat.
template <BSolutionPropagator::IntCombine combine, DoubleCombine combineDouble, std::int64_t kIntInitial, bool kMin>
struct Extremum {
  static constexpr double kDoubleInitial = kMin ? kInfinity : -kInfinity;

  static void operandsInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
    evaluator.foldOperands(expr, kIntUndefined, kIntInitial, combine);
  }
  static void operandsDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
    foldOperandsDouble<combineDouble>(evaluator, expr, kDoubleInitial);
  }
  static void elementsInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
    evaluator.foldElements(expr, kIntUndefined, kIntInitial, combine);
  }
  static void elementsDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
    foldElementsDouble<combineDouble>(evaluator, expr, kNaN, kDoubleInitial);
  }
  // A value repeated over a segment cannot change an extremum again.
  static void lambdaInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
    evaluator.foldLambdaPerSegment(expr, kIntUndefined, kIntInitial, combine);
  }
  static void lambdaDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
    foldLambdaDouble<combineDouble>(evaluator, expr, kNaN, kDoubleInitial, true);
  }

  static constexpr AggregateEvaluation kEvaluation{operandsInt,    operandsDouble, elementsInt,
                                                   elementsDouble, lambdaInt,      lambdaDouble};
};

using Min = Extremum<minCombine, minDoubleCombine, kIntPlusInfinity, true>;
using Max = Extremum<maxCombine, maxDoubleCombine, kIntMinusInfinity, false>;

// --- sub, dist, div, mod, abs ---

template <typename T>
struct OperandPair {
  T a;
  T b;
};

OperandPair<std::int64_t> readIntegers(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  return {evaluator.readInteger(model.operandAt(expr, 0)), evaluator.readInteger(model.operandAt(expr, 1))};
}

OperandPair<double> readDoubles(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  return {evaluator.readDouble(model.operandAt(expr, 0)), evaluator.readDouble(model.operandAt(expr, 1))};
}

void subInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = readIntegers(evaluator, expr);
  evaluator.setIntValue(expr, subIntValues(a, b));
}

void subDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = readDoubles(evaluator, expr);
  evaluator.setDoubleValue(expr, a - b);
}

void distInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = readIntegers(evaluator, expr);
  evaluator.setIntValue(expr, distanceInt64Saturated(a, b));
}

void distDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = readDoubles(evaluator, expr);
  evaluator.setDoubleValue(expr, std::fabs(b - a));
}

// IEEE division: a zero divisor gives an infinity or NaN.
void divDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = readDoubles(evaluator, expr);
  evaluator.setDoubleValue(expr, a / b);
}

// The truncating remainder (sign of a); the infinities are plain numbers.
// a is never the smallest integer (undefined), so a % -1 cannot overflow.
void modInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const auto [a, b] = readIntegers(evaluator, expr);
  const bool undefined = a == kIntUndefined || b == kIntUndefined || b == 0;
  evaluator.setIntValue(expr, undefined ? kIntUndefined : a % b);
}

// Minus infinity turns into plus infinity; -v never overflows because the
// smallest integer is the undefined value, kept as it is.
void absInt(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const std::int64_t v = evaluator.readInteger(evaluator.model().operandAt(expr, 0));
  evaluator.setIntValue(expr, v == kIntUndefined || v >= 0 ? v : -v);
}

// abs(-0.0) is +0.0; NaN stays NaN.
void absDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const double x = evaluator.readDouble(evaluator.model().operandAt(expr, 0));
  evaluator.setDoubleValue(expr, x == 0 ? 0.0 : std::fabs(x));
}

// An integral rule followed by a double rule, both over exactly two operands.
void addBinaryRules(Operator& op, EvaluateFn integral, EvaluateFn real) {
  op.addRule(OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Int).withEvaluate(integral));
  op.addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Double).withEvaluate(real));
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
  addBinaryRules(*this, subInt, subDouble);
  setInfix(*this, "-", 3);
}

OpProd::OpProd() : OpNary(op::kProd, "prod") {
  addAggregateRules(*this, 0, kProdEvaluation);
  setInfix(*this, "*", 2);
}

OpMax::OpMax() : OpNary(op::kMax, "max") { addAggregateRules(*this, 1, Max::kEvaluation); }

OpMin::OpMin() : OpNary(op::kMin, "min") { addAggregateRules(*this, 1, Min::kEvaluation); }

OpAbs::OpAbs() : Operator(op::kAbs, "abs") {
  addRule(OperandRule(1, 1, masks::kIntegral, 0, 0, ExprType::Int).withEvaluate(absInt));
  addRule(OperandRule(1, 1, kDouble, 0, 0, ExprType::Double).withEvaluate(absDouble));
}

OpDist::OpDist() : Operator(op::kDist, "dist") { addBinaryRules(*this, distInt, distDouble); }

OpDiv::OpDiv() : OpBinary(op::kDiv, "div") {
  addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Double).withEvaluate(divDouble));
  setInfix(*this, "/", 2);
}

OpMod::OpMod() : OpBinary(op::kMod, "mod") {
  addRule(OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Int).withEvaluate(modInt));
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
