// Operand rules and printer data of the logical and comparison operators,
// and the evaluation of the comparisons and of iif.
//
// Doubles compare with a relative tolerance of 1e-6 (a difference of at
// most 2e-6 relative to the larger magnitude, or to 1 near 0). eq, leq and
// geq widen it further by the largest constant of a sum operand: a sum of
// large constants and small terms rounds at the constants' scale.
#include "model/operators/LogicalOperators.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"
#include "presolve/NumericHelpers.h"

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

// approxEqual with a floor of the scale s instead of 1 on the denominator.
bool nearlyEqual(double a, double b, double s) {
  if (a == b) return true;
  const double scale = std::max(std::max(1.0, s), std::max(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) / scale <= kComparisonTolerance * 2;
}

// The largest constant added in a plain sum operand, so that eq, leq and geq
// tolerate the rounding of sums of large constants.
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
  } else if constexpr (kind == Comparison::Neq) {
    result = !approxEqual(a, b, kComparisonTolerance);
  } else {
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

void addBooleanFoldRules(Operator& op) {
  op.addRule(OperandRule(0, kUnbounded, kBool, kBool, kBool, ExprType::Bool));
  op.addRule(OperandRule(1, 1, maskOf(ExprType::BoolArray), 0, 0, ExprType::Bool));
  // Checked once chosen rather than discriminated: no other rule takes an
  // iterable and a function, so a lambda of the wrong shape is an error.
  op.addRule(OperandRule(2, 2, masks::kIterable, maskOf(ExprType::Function), 0, ExprType::Bool)
                 .withChecker(std::make_unique<IterableLambdaDiscriminator>(kBool)));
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

OpNot::OpNot() : OpUnary(op::kNot, "not") {
  addRule(OperandRule(1, 1, kBool, 0, 0, ExprType::Bool));
  setPrinting(*this, "!", 1, Associativity::Right);
}

OpAnd::OpAnd() : OpNary(op::kAnd, "and") {
  addBooleanFoldRules(*this);
  setPrinting(*this, "&&", 6, Associativity::Left);
}

OpOr::OpOr() : OpNary(op::kOr, "or") {
  addBooleanFoldRules(*this);
  setPrinting(*this, "||", 7, Associativity::Left);
}

OpXor::OpXor() : OpNary(op::kXor, "xor") { addBooleanFoldRules(*this); }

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
