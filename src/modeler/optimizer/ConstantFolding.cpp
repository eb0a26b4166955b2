// Constant folding of the modeling functions.
//
// Programs call the modeling functions with plain numbers as often as with
// expressions: sum(x, 1, 2), iif(useBig, 10, 5), max(a, b) over integer data.
// The arithmetic, comparison, rounding and logical functions compute their
// result here when the arguments they look at are constants, so such a call
// touches no optimizer and works while none is active. The aggregates (sum,
// prod, min, max, and, or, xor) merge all their constant arguments into at
// most one constant operand of the one expression they build, instead of one
// constant expression per argument. Everything else goes to the generic
// builder with the function's operator.
//
// A folded call gives the value the model's evaluator gives the expression
// it replaces. Integers live in the value space of the model: the smallest
// 64-bit integer is undefined, the largest and the smallest plus one are the
// infinities, sums, differences, products and distances saturate to the
// infinity of their sign instead of wrapping, and an undefined operand makes
// the result undefined. Where an integer meets a double it is read as the
// model reads it (the infinities as the large numbers they are, undefined as
// NaN), and a sum with a double adds every argument as a double, compensated
// as the model's double sum is. The double-to-integer roundings give the
// undefined integer for NaN and out-of-range values. Doubles follow IEEE
// rules: an infinity or a NaN is a result here, not an error; it fails later
// only if it is used as a constant operand.
#include "modeler/optimizer/ModelingFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/NumericHelpers.h"
#include "model/ExactSum.h"
#include "model/ExprType.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VModeler.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelQueries.h"

namespace vorlan {
namespace {

// Margin of the tolerant comparisons and of the double-to-integer roundings.
constexpr double kFoldTolerance = 1e-6;

// --- values ------------------------------------------------------------------

VorlanModule& foldingModuleOf(Reference* function) {
  return vorlanModuleOf(*static_cast<BuiltinFunction*>(function));
}

const VClass* expressionClassOf(Reference* function) {
  return &foldingModuleOf(function).vnClass(VnClass::Expression);
}

// Integers (booleans included) and doubles.
bool isNumber(const Value& v) noexcept { return v.isIntegerKind() || v.isDouble(); }

// A number as the model reads it where a double is wanted: the undefined
// integer is NaN, the integer infinities are the large numbers they are.
double asNumber(const Value& v) noexcept {
  if (v.isDouble()) return v.asDouble();
  const std::int64_t i = v.asInt();
  return i == kIntUndefined ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i);
}

bool isIntegerValue(const Value& v, std::int64_t n) noexcept { return v.isIntegerKind() && v.asInt() == n; }

// From 2^52 on every double is an integer, and x + 0.5 would round to even
// (2^52 + 1 would become 2^52 + 2): such an x is its own rounding.
std::int64_t roundTolerant(double x) noexcept {
  constexpr double kTwoPow52 = 4503599627370496.0;
  if (std::fabs(x) >= kTwoPow52) return checkedIntegral(x);
  return floorToInt64Checked(x + 0.5);
}

// --- scalar functions ----------------------------------------------------------

using Rounding = std::int64_t (*)(double);
using UnaryMath = double (*)(double);

// ceil, floor, round: an integer is already rounded (a boolean stays one).
void foldRounding(Value* out, Reference* function, Value* arguments, std::int64_t count, std::int32_t op,
                  Rounding rounding) {
  checkArgumentCount(1, count);
  const Value& x = arguments[0];
  if (x.isIntegerKind()) {
    *out = x;
  } else if (x.isDouble()) {
    *out = Value::fromInt(rounding(x.asDouble()));
  } else {
    buildOperatorExpression(out, op, function, arguments, count);
  }
}

// sqrt, log, exp, cos, sin, tan: no domain check; sqrt(-1) is a NaN.
void foldUnaryMath(Value* out, Reference* function, Value* arguments, std::int64_t count, std::int32_t op,
                   UnaryMath math) {
  checkArgumentCount(1, count);
  if (isNumber(arguments[0])) {
    *out = Value::fromDouble(math(asNumber(arguments[0])));
  } else {
    buildOperatorExpression(out, op, function, arguments, count);
  }
}

// Two integers compare exactly; otherwise the doubles compare with the
// tolerance, so 1 and 1.0000001 are equal and neither is greater.
bool compareIntegers(std::int32_t op, std::int64_t a, std::int64_t b) noexcept {
  switch (op) {
    case op::kEq: return a == b;
    case op::kNeq: return a != b;
    case op::kGeq: return a >= b;
    case op::kLeq: return a <= b;
    case op::kGt: return a > b;
    default: return a < b;
  }
}

bool compareDoubles(std::int32_t op, double a, double b) noexcept {
  const bool near = approxEqual(a, b, kFoldTolerance);  // false with a NaN
  switch (op) {
    case op::kEq: return near;
    case op::kNeq: return !near;
    case op::kGeq: return b <= a || near;
    case op::kLeq: return b >= a || near;
    case op::kGt: return a > b && !near;
    default: return a < b && !near;
  }
}

void foldComparison(Value* out, Reference* function, Value* arguments, std::int64_t count, std::int32_t op) {
  checkArgumentCount(2, count);
  const Value& a = arguments[0];
  const Value& b = arguments[1];
  if (!isNumber(a) || !isNumber(b)) {
    buildOperatorExpression(out, op, function, arguments, count);
  } else if (a.isIntegerKind() && b.isIntegerKind()) {
    *out = Value::fromBool(compareIntegers(op, a.asInt(), b.asInt()));
  } else {
    *out = Value::fromBool(compareDoubles(op, asNumber(a), asNumber(b)));
  }
}

// --- collection form -------------------------------------------------------------

// True when the call is an aggregate over a collection with a function, as
// in sum(0..9, i => c[i]): a range, or an expression that can yield an
// interval, a one-dimensional array or a collection, followed by anything
// but an expression other than a lambda.
bool isCollectionLambdaForm(Reference* function, const Value* arguments, std::int64_t count) {
  if (count < 2) return false;
  VorlanModule& module = foldingModuleOf(function);
  const VClass* expressionClass = &module.vnClass(VnClass::Expression);
  if (const VNode* body = asNode(arguments[1], expressionClass)) {
    if (apiCheckedExpressionOperator(&body->solver(), body->index()) != op::kLambdaFunction) return false;
  }
  if (arguments[0].isInstanceOf(&module.modeler().coreClass(CoreClass::Range))) return true;
  if (const VNode* collection = asNode(arguments[0], expressionClass)) {
    const std::int32_t code = apiCheckedExpressionOperator(&collection->solver(), collection->index());
    return (operatorDescriptor(code).resultTypes & masks::kIterable) != 0;
  }
  return false;
}

// --- aggregates -------------------------------------------------------------------

// Builds the aggregate expression of `op` in the active model: `constant`
// (an integer, a double, or nil for none) as the first operand, then every
// expression argument in argument order. Operand storage is reserved once.
// A failure leaves the expression and the operands added so far in the
// model; the VnExpression being built is released.
void buildAggregate(Value* out, Reference* function, std::int32_t op, const Value& constant,
                    const Value* arguments, std::int64_t count, std::int64_t expressions) {
  VorlanModule& module = foldingModuleOf(function);
  const VClass* expressionClass = &module.vnClass(VnClass::Expression);
  VModel& model = module.activeModel();
  RefPtr<VNode> node(model.createEmptyExpression(op));
  BSolver* solver = &model.solver();
  const std::int64_t operands = expressions + (constant.isNil() ? 0 : 1);
  apiCheckedReserveOperands(solver, node->index(), static_cast<std::int32_t>(operands));
  if (constant.isIntegerKind()) {
    apiCheckedAddOperand(solver, node->index(), model.intConstant(constant.asInt()));
  } else if (constant.isDouble()) {
    apiCheckedAddOperand(solver, node->index(), model.doubleConstant(constant.asDouble()));
  }
  for (std::int64_t i = 0; i < count; ++i) {
    if (const VNode* operand = asNode(arguments[i], expressionClass)) {
      apiCheckedAddOperand(solver, node->index(), model.ownIndex(*operand));
    }
  }
  // The result carries no reference of its own: hand the new object back in
  // the state of a new object.
  VNode* result = node.get();
  result->retain();
  node.reset();
  result->disown();
  *out = Value::fromReference(result);
}

// How one arithmetic aggregate accumulates its integer and double
// arguments, each kind from its own start value, with the model's rules.
struct ArithmeticRule {
  std::int32_t op;
  std::int64_t intStart;
  std::int64_t (*intStep)(std::int64_t accumulated, std::int64_t value);
  double doubleStart;
  double (*doubleStep)(double accumulated, double value);
};

// The constant arguments of an arithmetic aggregate, accumulated by kind,
// and the number of expression arguments. `intsMerge` is false once an
// integer argument is undefined or infinite, or their magnitudes add up to
// kMergeLimit: the saturating sum then depends on where the expressions'
// values come in, and such a call is not merged.
struct ArithmeticScan {
  std::int64_t ints;
  double doubles;
  bool sawInt = false;
  bool sawDouble = false;
  bool intsMerge = true;
  std::int64_t expressions = 0;
};

constexpr std::uint64_t kMergeLimit = std::uint64_t{1} << 62;

// One pass in argument order; any argument that is neither a number nor an
// expression throws the operand type error before anything is created.
ArithmeticScan scanArithmetic(const ArithmeticRule& rule, Reference* function, const Value* arguments,
                              std::int64_t count) {
  const VClass* expressionClass = expressionClassOf(function);
  ArithmeticScan scan{rule.intStart, rule.doubleStart};
  std::uint64_t magnitude = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const Value& v = arguments[i];
    if (v.isIntegerKind()) {
      const std::int64_t x = v.asInt();
      scan.ints = rule.intStep(scan.ints, x);
      scan.sawInt = true;
      if (x == kIntUndefined || x == kIntPlusInfinity || x == kIntMinusInfinity) {
        scan.intsMerge = false;
      } else {
        magnitude += x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
        if (magnitude >= kMergeLimit) scan.intsMerge = false;
        magnitude = std::min(magnitude, kMergeLimit);
      }
    } else if (v.isDouble()) {
      scan.doubles = rule.doubleStep(scan.doubles, v.asDouble());
      scan.sawDouble = true;
    } else if (asNode(v, expressionClass) != nullptr) {
      ++scan.expressions;
    } else {
      throwOperandTypeError(rule.op, v, i);
    }
  }
  return scan;
}

// Every number argument read as a double and combined in argument order, as
// the model's double rule of the aggregate does: a compensated sum for sum.
double combinedAsDoubles(const ArithmeticRule& rule, const Value* arguments, std::int64_t count) {
  ExactSum sum;
  double combined = rule.doubleStart;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!isNumber(arguments[i])) continue;
    const double x = asNumber(arguments[i]);
    if (rule.op == op::kSum) {
      sum.add(x);
    } else {
      combined = rule.doubleStep(combined, x);
    }
  }
  return rule.op == op::kSum ? sum.value() : combined;
}

// The NaN-propagating minimum and maximum (std::min alone would depend on
// the operand order).
double minDouble(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::min(a, b);
}
double maxDouble(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

// The undefined integer is the smallest: the minimum keeps it by itself, the
// maximum must be told.
std::int64_t minInt(std::int64_t a, std::int64_t b) noexcept { return std::min(a, b); }
std::int64_t maxInt(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  return std::max(a, b);
}

constexpr ArithmeticRule kSumRule{op::kSum, 0, addIntValues, 0.0, [](double a, double b) { return a + b; }};
constexpr ArithmeticRule kProdRule{op::kProd, 1, multiplyInt64Saturated, 1.0,
                                   [](double a, double b) { return a * b; }};
constexpr ArithmeticRule kMinRule{op::kMin, kIntPlusInfinity, minInt,
                                  std::numeric_limits<double>::infinity(), minDouble};
constexpr ArithmeticRule kMaxRule{op::kMax, kIntMinusInfinity, maxInt,
                                  -std::numeric_limits<double>::infinity(), maxDouble};

void foldSum(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const ArithmeticScan scan = scanArithmetic(kSumRule, function, arguments, count);
  if (scan.expressions == 0) {
    *out = scan.sawDouble ? Value::fromDouble(combinedAsDoubles(kSumRule, arguments, count))
                          : Value::fromInt(scan.ints);
    return;
  }
  Value constant;
  if (scan.doubles != 0.0) {
    constant = Value::fromDouble(combinedAsDoubles(kSumRule, arguments, count));
  } else if (!scan.intsMerge) {
    // Every argument an operand in its place: the model adds them in order.
    buildOperatorExpression(out, op::kSum, function, arguments, count);
    return;
  } else if (scan.ints != 0) {
    constant = Value::fromInt(scan.ints);
  }
  buildAggregate(out, function, op::kSum, constant, arguments, count, scan.expressions);
}

// A saturating product does not depend on the order of its factors, so the
// integer constants always merge.
void foldProd(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const ArithmeticScan scan = scanArithmetic(kProdRule, function, arguments, count);
  if (scan.expressions == 0) {
    *out = scan.sawDouble ? Value::fromDouble(combinedAsDoubles(kProdRule, arguments, count))
                          : Value::fromInt(scan.ints);
    return;
  }
  // A zero factor decides the product whatever the expressions are: no
  // expression, no optimizer needed.
  if (scan.sawDouble && scan.doubles == 0.0) {
    *out = Value::fromDouble(0.0);
    return;
  }
  if (scan.ints == 0) {
    *out = Value::fromInt(0);
    return;
  }
  Value constant;
  if (scan.doubles != 1.0) {
    constant = Value::fromDouble(combinedAsDoubles(kProdRule, arguments, count));
  } else if (scan.ints != 1) {
    constant = Value::fromInt(scan.ints);
  }
  buildAggregate(out, function, op::kProd, constant, arguments, count, scan.expressions);
}

// min and max. The double result combines the integers only when an integer
// was given: the integer start value (an infinity) is no argument and must
// not bound the doubles, as min(1e300) is 1e300.
void foldExtremum(Value* out, Reference* function, Value* arguments, std::int64_t count,
                  const ArithmeticRule& rule) {
  checkAtLeastCount(1, count);
  const ArithmeticScan scan = scanArithmetic(rule, function, arguments, count);
  Value constant;
  if (scan.sawDouble) {
    constant = Value::fromDouble(combinedAsDoubles(rule, arguments, count));
  } else if (scan.sawInt) {
    constant = Value::fromInt(scan.ints);
  }
  if (scan.expressions == 0) {
    *out = constant;
  } else {
    buildAggregate(out, function, rule.op, constant, arguments, count, scan.expressions);
  }
}

void foldMin(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldExtremum(out, function, arguments, count, kMinRule);
}

void foldMax(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldExtremum(out, function, arguments, count, kMaxRule);
}

// The arguments of a logical aggregate: the integers 0 and 1 (booleans
// included) counted, expressions counted; anything else, doubles and other
// integers included, throws the operand type error before anything is built.
struct LogicalScan {
  std::int64_t zeros = 0;
  std::int64_t ones = 0;
  std::int64_t expressions = 0;
};

LogicalScan scanLogical(std::int32_t op, Reference* function, const Value* arguments, std::int64_t count) {
  const VClass* expressionClass = expressionClassOf(function);
  LogicalScan scan;
  for (std::int64_t i = 0; i < count; ++i) {
    const Value& v = arguments[i];
    if (isIntegerValue(v, 0)) {
      ++scan.zeros;
    } else if (isIntegerValue(v, 1)) {
      ++scan.ones;
    } else if (asNode(v, expressionClass) != nullptr) {
      ++scan.expressions;
    } else {
      throwOperandTypeError(op, v, i);
    }
  }
  return scan;
}

void foldAnd(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const LogicalScan scan = scanLogical(op::kAnd, function, arguments, count);
  if (scan.zeros > 0) {
    *out = Value::fromBool(false);
  } else if (scan.expressions > 0) {
    buildAggregate(out, function, op::kAnd, Value::nil(), arguments, count, scan.expressions);
  } else {
    *out = Value::fromBool(true);
  }
}

void foldOr(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const LogicalScan scan = scanLogical(op::kOr, function, arguments, count);
  if (scan.ones > 0) {
    *out = Value::fromBool(true);
  } else if (scan.expressions > 0) {
    buildAggregate(out, function, op::kOr, Value::nil(), arguments, count, scan.expressions);
  } else {
    *out = Value::fromBool(false);
  }
}

// Pairs of 1s cancel: only the parity of the constants matters.
void foldXor(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const LogicalScan scan = scanLogical(op::kXor, function, arguments, count);
  const std::int64_t parity = scan.ones % 2;
  if (scan.expressions == 0) {
    *out = Value::fromInt(parity);
    return;
  }
  const Value constant = parity == 1 ? Value::fromInt(1) : Value::nil();
  buildAggregate(out, function, op::kXor, constant, arguments, count, scan.expressions);
}

using Fold = void (*)(Value* out, Reference* function, Value* arguments, std::int64_t count);

// The aggregates: the collection form goes to the generic builder, any other
// call to the fold.
void aggregate(Value* out, Reference* function, Value* arguments, std::int64_t count, std::int32_t op,
               Fold fold) {
  if (isCollectionLambdaForm(function, arguments, count)) {
    buildOperatorExpression(out, op, function, arguments, count);
  } else {
    fold(out, function, arguments, count);
  }
}

}  // namespace

namespace folded {

void sum(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kSum, foldSum);
}

void prod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kProd, foldProd);
}

void max(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kMax, foldMax);
}

void min(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kMin, foldMin);
}

void logicalAnd(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kAnd, foldAnd);
}

void logicalOr(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kOr, foldOr);
}

void logicalXor(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  aggregate(out, function, arguments, count, op::kXor, foldXor);
}

// sub(a, 0) and div(a, 1) are a itself, whatever a is.
void sub(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const Value& a = arguments[0];
  const Value& b = arguments[1];
  if (isIntegerValue(b, 0) || (b.isDouble() && b.asDouble() == 0.0)) {
    *out = a;
  } else if (a.isIntegerKind() && b.isIntegerKind()) {
    *out = Value::fromInt(subIntValues(a.asInt(), b.asInt()));
  } else if (isNumber(a) && isNumber(b)) {
    *out = Value::fromDouble(asNumber(a) - asNumber(b));
  } else {
    buildOperatorExpression(out, op::kSub, function, arguments, count);
  }
}

// The quotient of two numbers is a double; a zero divisor gives an infinity
// or a NaN, as the model's own division does.
void div(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const Value& a = arguments[0];
  const Value& b = arguments[1];
  if (isIntegerValue(b, 1) || (b.isDouble() && b.asDouble() == 1.0)) {
    *out = a;
  } else if (isNumber(a) && isNumber(b)) {
    *out = Value::fromDouble(asNumber(a) / asNumber(b));
  } else {
    buildOperatorExpression(out, op::kDiv, function, arguments, count);
  }
}

// The remainder truncated toward zero (the sign of a); undefined with an
// undefined operand. A double argument is never folded.
void mod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const Value& a = arguments[0];
  const Value& b = arguments[1];
  if (isIntegerValue(b, 0)) throw ModelerError(std::string(kDivisionByZeroMessage));
  if (a.isIntegerKind() && b.isIntegerKind()) {
    if (a.asInt() == kIntUndefined || b.asInt() == kIntUndefined) {
      *out = Value::fromInt(kIntUndefined);
      return;
    }
    // The smallest integer by -1 overflows the quotient (a hardware trap);
    // its remainder is 0, as for every divisor -1.
    *out = Value::fromInt(b.asInt() == -1 ? 0 : a.asInt() % b.asInt());
  } else {
    buildOperatorExpression(out, op::kMod, function, arguments, count);
  }
}

void dist(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const Value& a = arguments[0];
  const Value& b = arguments[1];
  if (a.isIntegerKind() && b.isIntegerKind()) {
    *out = Value::fromInt(distanceInt64Saturated(a.asInt(), b.asInt()));
  } else if (isNumber(a) && isNumber(b)) {
    *out = Value::fromDouble(std::fabs(asNumber(b) - asNumber(a)));
  } else {
    buildOperatorExpression(out, op::kDist, function, arguments, count);
  }
}

// Always a double, even for two integers; the square is a product, exact
// where the library power might not be. A NaN operand (an undefined integer
// included) gives NaN, also where the library gives 1: pow(NaN, 0).
void pow(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const Value& a = arguments[0];
  const Value& b = arguments[1];
  if (!isNumber(a) || !isNumber(b)) {
    buildOperatorExpression(out, op::kPow, function, arguments, count);
    return;
  }
  const double base = asNumber(a);
  const double exponent = asNumber(b);
  if (std::isnan(base) || std::isnan(exponent)) {
    *out = Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
    return;
  }
  *out = Value::fromDouble(exponent == 2.0 ? base * base : std::pow(base, exponent));
}

void abs(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const Value& x = arguments[0];
  if (x.isIntegerKind()) {
    const std::int64_t v = x.asInt();
    // The undefined integer has no magnitude: it stays undefined.
    *out = Value::fromInt(v < 0 && v != kIntUndefined ? -v : v);
  } else if (x.isDouble()) {
    *out = Value::fromDouble(std::fabs(x.asDouble()));
  } else {
    buildOperatorExpression(out, op::kAbs, function, arguments, count);
  }
}

void ceil(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldRounding(out, function, arguments, count, op::kCeil, ceilWithTolerance);
}

void floor(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldRounding(out, function, arguments, count, op::kFloor, floorToInt64Checked);
}

void round(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldRounding(out, function, arguments, count, op::kRound, roundTolerant);
}

void sqrt(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldUnaryMath(out, function, arguments, count, op::kSqrt, [](double x) { return std::sqrt(x); });
}

void log(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldUnaryMath(out, function, arguments, count, op::kLog, [](double x) { return std::log(x); });
}

void exp(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldUnaryMath(out, function, arguments, count, op::kExp, [](double x) { return std::exp(x); });
}

void cos(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldUnaryMath(out, function, arguments, count, op::kCos, [](double x) { return std::cos(x); });
}

void sin(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldUnaryMath(out, function, arguments, count, op::kSin, [](double x) { return std::sin(x); });
}

void tan(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldUnaryMath(out, function, arguments, count, op::kTan, [](double x) { return std::tan(x); });
}

void eq(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldComparison(out, function, arguments, count, op::kEq);
}

void neq(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldComparison(out, function, arguments, count, op::kNeq);
}

void geq(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldComparison(out, function, arguments, count, op::kGeq);
}

void leq(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldComparison(out, function, arguments, count, op::kLeq);
}

void gt(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldComparison(out, function, arguments, count, op::kGt);
}

void lt(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  foldComparison(out, function, arguments, count, op::kLt);
}

// A constant condition picks its argument without looking at the other.
void iif(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(3, count);
  const Value& condition = arguments[0];
  if (isIntegerValue(condition, 1)) {
    *out = arguments[1];
  } else if (isIntegerValue(condition, 0)) {
    *out = arguments[2];
  } else {
    buildOperatorExpression(out, op::kIf, function, arguments, count);
  }
}

// Only the booleans 0 and 1 fold; not(2) is left to the model, which
// refuses or accepts it by its own typing.
void logicalNot(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const Value& x = arguments[0];
  if (isIntegerValue(x, 0)) {
    *out = Value::fromBool(true);
  } else if (isIntegerValue(x, 1)) {
    *out = Value::fromBool(false);
  } else {
    buildOperatorExpression(out, op::kNot, function, arguments, count);
  }
}

}  // namespace folded
}  // namespace vorlan
