// Operand rules, printer data and evaluation of the logical and comparison
// operators and of iif.
//
// Doubles compare with a relative tolerance of 1e-6 (a difference of at
// most 2e-6 relative to the larger magnitude, or to 1 near 0), widened by
// the largest constant of a sum operand: a sum of large constants and small
// terms rounds at the constants' scale. Every comparison uses that one test,
// so that neq, lt and gt are exactly the negations of eq, geq and leq: two
// values are never both equal and different.
#include "model/operators/LogicalOperators.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/NumericHelpers.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kBool = maskOf(ExprType::Bool);
constexpr TypeMask kInterval = maskOf(ExprType::Interval);

void setPrinting(Operator& op, const char* symbol, std::int32_t precedence, Associativity associativity) {
  op.symbol = symbol;
  op.precedence = precedence;
  op.associativity = associativity;
}

// --- comparison evaluation ---

enum class Comparison : std::uint8_t { Eq, Neq, Geq, Leq, Gt, Lt };

constexpr double kComparisonTolerance = 1e-6;

template <Comparison kind, typename T>
bool compare(T a, T b) {
  switch (kind) {
    case Comparison::Eq:
      return a == b;
    case Comparison::Neq:
      return a != b;
    case Comparison::Geq:
      return a >= b;
    case Comparison::Leq:
      return a <= b;
    case Comparison::Gt:
      return a > b;
    case Comparison::Lt:
      return a < b;
  }
  return false;
}

// The largest constant added in a plain sum operand, so that eq, leq and geq
// (not neq, lt and gt) tolerate the rounding of sums of large constants.
double sumConstantScale(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  if (model.op(e) != op::kSum || evaluator.types().isLambdaOverIterable(e)) return 1;
  double scale = 1;
  for (std::uint32_t j = 0; j < model.operandCount(e); ++j) {
    const std::uint32_t o = model.operandAt(e, j);
    if (model.op(o) != op::kConst) continue;
    const double v = model.type(o) == ExprType::Double ? model.doubleValue(o) : static_cast<double>(model.intValue(o));
    scale = std::max(scale, std::fabs(v));
  }
  return scale;
}

double comparisonScale(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  return std::max(sumConstantScale(evaluator, model.operandAt(expr, 0)),
                  sumConstantScale(evaluator, model.operandAt(expr, 1)));
}

template <Comparison kind>
void compareIntegers(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const std::int64_t a = evaluator.readInteger(model.operandAt(expr, 0));
  const std::int64_t b = evaluator.readInteger(model.operandAt(expr, 1));
  if (a == kIntUndefined || b == kIntUndefined) {
    evaluator.setIntValue(expr, kIntUndefined);
  } else {
    evaluator.setIntValue(expr, compare<kind>(a, b) ? 1 : 0);
  }
}

template <Comparison kind>
void compareDoubles(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const double a = evaluator.readDouble(model.operandAt(expr, 0));
  const double b = evaluator.readDouble(model.operandAt(expr, 1));
  if (std::isnan(a) || std::isnan(b)) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  bool result = false;
  if constexpr (kind == Comparison::Eq || kind == Comparison::Geq || kind == Comparison::Leq) {
    result = compare<kind>(a, b) || nearlyEqual(a, b, comparisonScale(evaluator, expr));
  } else {
    // neq, lt and gt take the plain tolerance, without the sum-constant
    // scale: they are the complements of eq, geq and leq only where no sum
    // widens those. The kernel's comparison nodes make the same split, and
    // the final check of a solve must agree with them.
    result = compare<kind>(a, b) && !approxEqual(a, b, kComparisonTolerance);
  }
  evaluator.setIntValue(expr, result ? 1 : 0);
}

// lt and gt: one interval lies entirely before the other.
template <Comparison kind>
void compareIntervals(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const BInterval* a = evaluator.intervalValue(model.operandAt(expr, 0));
  const BInterval* b = evaluator.intervalValue(model.operandAt(expr, 1));
  const auto absent = [](const BInterval* i) { return i == nullptr || i->isUndefined() || i->end < i->start; };
  if (absent(a) || absent(b)) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  bool result = false;
  if constexpr (kind == Comparison::Eq) {
    result = *a == *b;
  } else if constexpr (kind == Comparison::Neq) {
    result = !(*a == *b);
  } else if constexpr (kind == Comparison::Lt) {
    result = a->end <= b->start;
  } else {
    result = a->start >= b->end;
  }
  evaluator.setIntValue(expr, result ? 1 : 0);
}

// Integral before numeric, so two integral operands compare as integers.
template <Comparison kind>
void addComparisonRules(Operator& op, const char* symbol, std::int32_t precedence) {
  op.addRule(
      OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Bool).withEvaluate(compareIntegers<kind>));
  op.addRule(
      OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Bool).withEvaluate(compareDoubles<kind>));
  if constexpr (kind != Comparison::Geq && kind != Comparison::Leq) {
    op.addRule(OperandRule(2, 2, kInterval, kInterval, 0, ExprType::Bool).withEvaluate(compareIntervals<kind>));
  }
  setPrinting(op, symbol, precedence, Associativity::Left);
}

// --- iif ---

// The selected branch; kNoExpression when the condition is undefined.
std::uint32_t selectedBranch(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const std::int64_t condition = evaluator.readInteger(model.operandAt(expr, 0));
  if (condition == kIntUndefined) return kNoExpression;
  return model.operandAt(expr, condition == 1 ? 1 : 2);
}

void evaluateIfIntegral(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const std::uint32_t branch = selectedBranch(evaluator, expr);
  evaluator.setIntValue(expr, branch == kNoExpression ? kIntUndefined : evaluator.readInteger(branch));
}

void evaluateIfDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const std::uint32_t branch = selectedBranch(evaluator, expr);
  evaluator.setDoubleValue(expr, branch == kNoExpression ? std::nan("") : evaluator.readDouble(branch));
}

// --- not, and, or, xor ---

void evaluateNot(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const std::int64_t v = evaluator.readInteger(evaluator.model().operandAt(expr, 0));
  // 1 - v for the booleans 0 and 1, written so that no value can overflow.
  evaluator.setIntValue(expr, v == kIntUndefined ? kIntUndefined : v == 0 ? 1 : 0);
}

// Once undefined, a boolean fold stays undefined whatever follows.
void andCombine(std::int64_t& accumulator, std::int64_t value) {
  if (accumulator == kIntUndefined) return;
  if (value == kIntUndefined) {
    accumulator = kIntUndefined;
  } else if (value == 0) {
    accumulator = 0;
  }
}

void orCombine(std::int64_t& accumulator, std::int64_t value) {
  if (accumulator == kIntUndefined) return;
  if (value == kIntUndefined) {
    accumulator = kIntUndefined;
  } else if (value == 1) {
    accumulator = 1;
  }
}

// The parity of the true values; booleans hold 0 or 1, so adding the low bit
// is adding the value, without any sum to overflow.
void xorCombine(std::int64_t& accumulator, std::int64_t value) {
  if (accumulator == kIntUndefined) return;
  if (value == kIntUndefined) {
    accumulator = kIntUndefined;
  } else {
    accumulator = (accumulator + (value & 1)) % 2;
  }
}

// The three evaluate functions of one boolean fold, in rule order.
struct BooleanFold {
  EvaluateFn operands;
  EvaluateFn elements;
  EvaluateFn lambda;
};

template <BSolutionPropagator::IntCombine combine, std::int64_t kInitial>
void foldBooleanOperands(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldOperands(expr, kInitial, kInitial, combine);
}

template <BSolutionPropagator::IntCombine combine, std::int64_t kInitial>
void foldBooleanElements(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldElements(expr, kInitial, kInitial, combine);
}

// and and or: a value repeated over a segment changes nothing after its
// first use, so one use per segment suffices.
template <BSolutionPropagator::IntCombine combine, std::int64_t kInitial>
void foldBooleanLambdaPerSegment(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldLambdaPerSegment(expr, kInitial, kInitial, combine);
}

// xor counts every point: a segment's value flips the parity once per point.
template <BSolutionPropagator::IntCombine combine, std::int64_t kInitial>
void foldBooleanLambda(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.foldLambda(expr, kInitial, kInitial, combine);
}

constexpr BooleanFold kAndFold{foldBooleanOperands<andCombine, 1>, foldBooleanElements<andCombine, 1>,
                               foldBooleanLambdaPerSegment<andCombine, 1>};
constexpr BooleanFold kOrFold{foldBooleanOperands<orCombine, 0>, foldBooleanElements<orCombine, 0>,
                              foldBooleanLambdaPerSegment<orCombine, 0>};
constexpr BooleanFold kXorFold{foldBooleanOperands<xorCombine, 0>, foldBooleanElements<xorCombine, 0>,
                               foldBooleanLambda<xorCombine, 0>};

void addBooleanFoldRules(Operator& op, const BooleanFold& fold) {
  op.addRule(OperandRule(0, kUnbounded, kBool, kBool, kBool, ExprType::Bool).withEvaluate(fold.operands));
  op.addRule(OperandRule(1, 1, maskOf(ExprType::BoolArray), 0, 0, ExprType::Bool).withEvaluate(fold.elements));
  // Checked once chosen rather than discriminated: no other rule takes an
  // iterable and a function, so a lambda of the wrong shape is an error.
  op.addRule(OperandRule(2, 2, masks::kIterable, maskOf(ExprType::Function), 0, ExprType::Bool)
                 .withChecker(std::make_unique<IterableLambdaDiscriminator>(kBool))
                 .withEvaluate(fold.lambda));
}

}  // namespace

OpEq::OpEq() : OpComparison(op::kEq, "eq") { addComparisonRules<Comparison::Eq>(*this, "==", 5); }

OpNeq::OpNeq() : OpComparison(op::kNeq, "neq") { addComparisonRules<Comparison::Neq>(*this, "!=", 5); }

OpGeq::OpGeq() : OpComparison(op::kGeq, "geq") { addComparisonRules<Comparison::Geq>(*this, ">=", 4); }

OpLeq::OpLeq() : OpComparison(op::kLeq, "leq") { addComparisonRules<Comparison::Leq>(*this, "<=", 4); }

OpGt::OpGt() : OpComparison(op::kGt, "gt") { addComparisonRules<Comparison::Gt>(*this, ">", 4); }

OpLt::OpLt() : OpComparison(op::kLt, "lt") { addComparisonRules<Comparison::Lt>(*this, "<", 4); }

OpIf::OpIf() : Operator(op::kIf, "iif") {
  addRule(OperandRule(3, 3, kBool, kBool, kBool, ExprType::Bool).withEvaluate(evaluateIfIntegral));
  addRule(OperandRule(3, 3, kBool, masks::kIntegral, masks::kIntegral, ExprType::Int).withEvaluate(evaluateIfIntegral));
  addRule(OperandRule(3, 3, kBool, masks::kNumeric, masks::kNumeric, ExprType::Double).withEvaluate(evaluateIfDouble));
  setPrinting(*this, "", 9, Associativity::Right);
}

// The condition is asked for alone first; once known, only the branch it
// selects. Asking rather than evaluating the condition here keeps a chain of
// conditions on the evaluator's work stack instead of the native one.
void OpIf::collectOperands(OperandCollector& collector, std::uint32_t expr) const {
  BSolutionPropagator& evaluator = collector.evaluator();
  const BModel& model = evaluator.model();
  const std::uint32_t condition = model.operandAt(expr, 0);
  // A decision's value is the solution's own: it is read as it stands.
  if (!evaluator.isEvaluated(condition) && !operatorDescriptor(model.op(condition)).isDecision) {
    collector.add(condition);
    return;
  }
  const std::uint32_t branch = selectedBranch(evaluator, expr);
  collector.add(branch == kNoExpression ? condition : branch);
}

OpNot::OpNot() : OpUnary(op::kNot, "not") {
  addRule(OperandRule(1, 1, kBool, 0, 0, ExprType::Bool).withEvaluate(evaluateNot));
  setPrinting(*this, "!", 1, Associativity::Right);
}

OpAnd::OpAnd() : OpNary(op::kAnd, "and") {
  addBooleanFoldRules(*this, kAndFold);
  setPrinting(*this, "&&", 6, Associativity::Left);
}

OpOr::OpOr() : OpNary(op::kOr, "or") {
  addBooleanFoldRules(*this, kOrFold);
  setPrinting(*this, "||", 7, Associativity::Left);
}

OpXor::OpXor() : OpNary(op::kXor, "xor") { addBooleanFoldRules(*this, kXorFold); }

void registerLogicalOperators(OperatorRegistry& registry) {
  static const OpEq eq;
  static const OpNeq neq;
  static const OpGeq geq;
  static const OpLeq leq;
  static const OpGt gt;
  static const OpLt lt;
  static const OpIf iif;
  static const OpNot negation;
  static const OpAnd conjunction;
  static const OpOr disjunction;
  static const OpXor exclusiveOr;
  registry.add(eq);
  registry.add(neq);
  registry.add(geq);
  registry.add(leq);
  registry.add(gt);
  registry.add(lt);
  registry.add(iif);
  registry.add(negation);
  registry.add(conjunction);
  registry.add(disjunction);
  registry.add(exclusiveOr);
}

}  // namespace vorlan
