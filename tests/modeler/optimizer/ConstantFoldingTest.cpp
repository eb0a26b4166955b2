// Constant folding of the modeling functions: the folds of constant
// arguments seen from programs (with the type of each result), the one
// constant operand of the aggregates built over expressions, the collection
// form, the failures, and an oracle comparing folds of random constant
// arguments with a direct computation in wider arithmetic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/ExprType.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"

namespace vorlan::optimizer_test {
namespace constant_folding_test {

constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

// Globals of the program: x and y boolean decisions, z a float decision,
// s a string, m a map, a an array of decisions, c an array of constants.
constexpr std::string_view kProgram =
    "function setup() { x <- bool(); y <- bool(); z <- float(0, 10); s = \"text\"; m = {1, 2};"
    " a <- array(x, y); c <- array(4, 5, 6); }";

class ConstantFoldingTest : public OptimizerFixture {
protected:
  void SetUp() override {
    program_ = &load("m", kProgram);
    ASSERT_EQ(evaluate(*program_, "setup()"), "nil");
    x_ = indexOf(value(*program_, "x").get());
    y_ = indexOf(value(*program_, "y").get());
    z_ = indexOf(value(*program_, "z").get());
  }

  // The result of `expression` in the program: "int 3", "bool true",
  // "double 3.5", a built expression as its operator and operands (see
  // describeExpression), another object as its type name and text, or
  // "error: " and the message.
  std::string result(std::string_view expression) {
    try {
      return describe(value(*program_, expression).get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::string describe(const Value& v) {
    if (v.isBool()) return std::string("bool ") + (v.asBool() ? "true" : "false");
    if (v.isInt()) return "int " + valueText(v);
    if (v.isDouble()) return "double " + valueText(v);
    const std::int32_t index = indexOf(v);
    if (index >= 0) return describeExpression(static_cast<std::uint32_t>(index));
    return std::string(v.typeName()) + " " + text(v);
  }

  // "sum(int 1, x)": the operator's name and each operand, where x, y and z
  // stand for the program's decisions, constants show their type and value,
  // and any other operand shows its operator's name.
  std::string describeExpression(std::uint32_t e) {
    if (isProgramDecision(e)) return operandText(e);
    std::string out = operatorName(model().op(e)) + "(";
    for (std::uint32_t j = 0; j < model().operandCount(e); ++j) {
      if (j > 0) out += ", ";
      out += operandText(model().operandAt(e, j));
    }
    return out + ")";
  }

  bool isProgramDecision(std::uint32_t e) const {
    const auto i = static_cast<std::int32_t>(e);
    return i == x_ || i == y_ || i == z_;
  }

  std::string operandText(std::uint32_t e) {
    const auto i = static_cast<std::int32_t>(e);
    if (i == x_) return "x";
    if (i == y_) return "y";
    if (i == z_) return "z";
    if (model().op(e) != op::kConst) return operatorName(model().op(e));
    if (model().type(e) == ExprType::Double) {
      return "double " + valueText(Value::fromDouble(model().doubleValue(e)));
    }
    return "int " + std::to_string(model().intValue(e));
  }

  struct Case {
    const char* expression;
    const char* expected;
  };

  // Checks the result of each case; unless `grows`, also that the model
  // gained no expression (a fold touches no optimizer).
  void expectCases(const std::vector<Case>& cases, bool grows) {
    for (const Case& c : cases) {
      const std::uint32_t before = model().expressionCount();
      EXPECT_EQ(result(c.expression), c.expected) << c.expression;
      if (!grows) {
        EXPECT_EQ(model().expressionCount(), before) << c.expression << " created an expression";
      }
    }
  }

  VModule* program_ = nullptr;
  std::int32_t x_ = -1;
  std::int32_t y_ = -1;
  std::int32_t z_ = -1;
};

// --- folds seen from programs ------------------------------------------------------

TEST_F(ConstantFoldingTest, RoundingFunctionsLeanToTheNearestIntegerByTheTolerance) {
  expectCases({
      {"round(2.5)", "int 3"},
      {"round(-2.5)", "int -2"},
      {"round(2.4999995)", "int 3"},   // within 1e-6 of the half
      {"round(2.4999985)", "int 2"},
      {"round(-0.4)", "int 0"},
      {"floor(2.9999995)", "int 3"},
      {"floor(2.999998)", "int 2"},
      {"floor(-3.5)", "int -4"},
      {"ceil(3.0000005)", "int 3"},
      {"ceil(1.0000001)", "int 1"},
      {"ceil(3.000002)", "int 4"},
      {"ceil(-3.5)", "int -3"},
      // beyond 2^52 every double is an integer; x + 0.5 would round to even
      {"round(4503599627370497.0)", "int 4503599627370497"},
      {"round(-4503599627370497.0)", "int -4503599627370497"},
      {"floor(9.2e18)", "int 9200000000000000000"},
      // NaN and values outside (-2^63, 2^63) have no integer: undefined
      {"round(1e300)", "int -9223372036854775808"},
      {"floor(nan)", "int -9223372036854775808"},
      {"ceil(-inf)", "int -9223372036854775808"},
      {"floor(9223372036854775808.0)", "int -9223372036854775808"},
      {"ceil(-9223372036854775808.0)", "int -9223372036854775808"},
      // integers are already rounded; a boolean stays one
      {"floor(7)", "int 7"},
      {"ceil(true)", "bool true"},
      {"round(false)", "bool false"},
  }, false);
}

TEST_F(ConstantFoldingTest, ArithmeticOfNumbers) {
  expectCases({
      {"abs(true)", "int 1"},
      {"abs(-5)", "int 5"},
      {"abs(-2.5)", "double 2.5"},
      {"abs(round(1e300))", "int -9223372036854775808"},  // undefined stays undefined
      {"sub(5, true)", "int 4"},
      {"sub(2.5, 1)", "double 1.5"},
      {"sub(true, true)", "int 0"},
      {"sub(-9223372036854775807, 2)", "int -9223372036854775807"},  // minus infinity stays
      {"sub(-9223372036854775806, 2)", "int -9223372036854775807"},  // saturates
      {"sub(9223372036854775807, 9223372036854775807)", "int -9223372036854775808"},  // undefined
      {"sub(round(1e300), 1)", "int -9223372036854775808"},
      {"div(7, 2)", "double 3.5"},
      {"div(6, 3)", "double 2"},
      {"div(1, 0)", "double inf"},
      {"div(-1, 0.0)", "double -inf"},
      {"mod(-7, 3)", "int -1"},
      {"mod(7, -3)", "int 1"},
      {"mod(true, 2)", "int 1"},
      {"mod(-9223372036854775807, -1)", "int 0"},
      {"dist(3, 10)", "int 7"},
      {"dist(2.5, 1)", "double 1.5"},
      {"dist(-1, 9223372036854775807)", "int 9223372036854775807"},  // saturates
      {"dist(-9223372036854775807, 9223372036854775807)", "int 9223372036854775807"},
      {"dist(-4611686018427387904, 4611686018427387903)", "int 9223372036854775807"},
      {"dist(-4611686018427387903, 4611686018427387903)", "int 9223372036854775806"},
      {"mod(round(1e300), 3)", "int -9223372036854775808"},  // undefined stays undefined
      {"mod(7, round(1e300))", "int -9223372036854775808"},
      {"mod(9223372036854775807, 10)", "int 7"},
      {"abs(-9223372036854775807)", "int 9223372036854775807"},
      {"pow(2, 63)", "double 9.22337203685478e+18"},
      {"dist(round(1e300), 0)", "int -9223372036854775808"},
      {"pow(3, 2)", "double 9"},
      {"pow(-1.5, 2.0)", "double 2.25"},
      {"pow(2, 10)", "double 1024"},
      {"pow(4, 0.5)", "double 2"},
      {"pow(true, 3)", "double 1"},
      {"sqrt(6.25)", "double 2.5"},
      {"sqrt(true)", "double 1"},
      {"log(0)", "double -inf"},
      {"exp(0)", "double 1"},
      {"cos(0)", "double 1"},
      {"sin(0)", "double 0"},
      {"tan(0.0)", "double 0"},
      {"log(exp(2))", "double 2"},
  }, false);
  // No domain checks: NaN results.
  for (const char* nan : {"sqrt(-1)", "log(-1)", "div(0, 0)", "div(0.0, 0)"}) {
    const HeldValue v = value(*program_, nan);
    EXPECT_TRUE(v.get().isDouble() && std::isnan(v.get().asDouble())) << nan << " gave " << describe(v.get());
  }
}

TEST_F(ConstantFoldingTest, NeutralOperandsGiveTheFirstArgumentItself) {
  expectCases({
      {"sub(x, 0)", "x"},
      {"sub(x, 0.0)", "x"},
      {"sub(x, -0.0)", "x"},
      {"sub(x, false)", "x"},
      {"div(x, 1)", "x"},
      {"div(x, 1.0)", "x"},
      {"div(x, true)", "x"},
      {"sub(s, 0)", "String text"},
      {"div(m, 1)", "Map {1, 2}"},
      {"sub(false, false)", "bool false"},
      {"div(true, 1)", "bool true"},
  }, false);
  // the very objects, not copies
  EXPECT_EQ(value(*program_, "sub(s, 0)").get(), value(*program_, "s").get());
  EXPECT_EQ(value(*program_, "div(m, 1.0)").get(), value(*program_, "m").get());
}

TEST_F(ConstantFoldingTest, ComparisonsAreExactForIntegersAndTolerantOtherwise) {
  expectCases({
      {"eq(1, 1.0000001)", "bool true"},
      {"gt(1.0000001, 1)", "bool false"},
      {"lt(1, 1.0000001)", "bool false"},
      {"geq(1, 1.0000001)", "bool true"},
      {"leq(1.0000001, 1)", "bool true"},
      {"neq(1, 1.0000001)", "bool false"},
      {"eq(0.0, 1e-7)", "bool true"},
      {"eq(0.0, 3e-6)", "bool false"},
      {"gt(3e-6, 0)", "bool true"},
      {"eq(10000000.0, 10000015)", "bool true"},  // relative to the larger magnitude
      {"eq(10000000.0, 10000025)", "bool false"},
      {"lt(10000000.0, 10000025)", "bool true"},
      // two integers compare exactly, even where their doubles are equal
      {"eq(9007199254740993, 9007199254740992)", "bool false"},
      {"gt(9007199254740993, 9007199254740992)", "bool true"},
      {"eq(true, 1)", "bool true"},
      {"leq(false, -1)", "bool false"},
      {"neq(nan, nan)", "bool true"},
      {"eq(nan, nan)", "bool false"},
      {"geq(nan, 1)", "bool false"},
      {"leq(1, nan)", "bool false"},
      {"gt(inf, 1)", "bool true"},
      {"lt(1, nan)", "bool false"},
  }, false);
}

TEST_F(ConstantFoldingTest, ConstantConditionsAndLogic) {
  expectCases({
      {"iif(1, s, m)", "String text"},
      {"iif(true, x, 0)", "x"},
      {"iif(false, 1, 2.5)", "double 2.5"},
      {"iif(0, nil, y)", "y"},
      {"not(0)", "bool true"},
      {"not(true)", "bool false"},
      {"and()", "bool true"},
      {"or()", "bool false"},
      {"xor()", "int 0"},
      {"and(true, 1)", "bool true"},
      {"or(0, false)", "bool false"},
      {"xor(true, true, false)", "int 0"},
      {"xor(1)", "int 1"},
      {"xor(true, 1, 1)", "int 1"},
      {"and(x, false)", "bool false"},
      {"or(x, true, y)", "bool true"},
  }, false);
}

TEST_F(ConstantFoldingTest, AggregatesOfConstants) {
  expectCases({
      {"sum()", "int 0"},
      {"prod()", "int 1"},
      {"sum(1, 2)", "int 3"},
      {"sum(1, 2.5)", "double 3.5"},
      {"sum(true, true)", "int 2"},
      {"sum(9223372036854775807, 1)", "int 9223372036854775807"},  // saturates, never wraps
      {"sum(9223372036854775806, 1)", "int 9223372036854775807"},
      {"sum(9223372036854775805, 1)", "int 9223372036854775806"},
      {"sum(-9223372036854775806, -1)", "int -9223372036854775807"},
      {"sum(9223372036854775807, -9223372036854775807)", "int -9223372036854775808"},  // inf - inf
      {"sum(9223372036854775807, -5)", "int 9223372036854775807"},  // an infinity absorbs
      {"sum(9223372036854775806, 5, -10)", "int 9223372036854775807"},  // in argument order
      {"sum(-10, 9223372036854775806, 5)", "int 9223372036854775801"},
      {"sum(round(1e300), 1)", "int -9223372036854775808"},
      {"sum(9223372036854775807, 0.5)", "double 9.22337203685478e+18"},
      {"prod(2, 0.5)", "double 1"},
      {"prod(4611686018427387904, 2)", "int 9223372036854775807"},
      {"prod(4611686018427387904, -2)", "int -9223372036854775807"},
      {"prod(-9223372036854775807, -1)", "int 9223372036854775807"},
      {"prod(9223372036854775807, 0)", "int 0"},
      {"prod(round(1e300), 0)", "int -9223372036854775808"},  // undefined wins over zero
      {"prod(3037000500, 3037000500)", "int 9223372036854775807"},
      {"prod(3037000499, 3037000499)", "int 9223372030926249001"},
      {"max(9223372036854775807, 1e300)", "double 1e+300"},
      {"min(3, 2)", "int 2"},
      {"min(true)", "int 1"},
      {"max(2, 7.5)", "double 7.5"},
      // the integer accumulators' start values are no arguments: they bound nothing
      {"min(1e300)", "double 1e+300"},
      {"max(-1e300, -inf)", "double -1e+300"},
      {"min(inf)", "double inf"},
      {"min(-5, 1e300)", "double -5"},
      {"max(round(1e300), 5)", "int -9223372036854775808"},  // undefined wins
      {"min(5, round(1e300))", "int -9223372036854775808"},
      {"prod(x, 0)", "int 0"},
      {"prod(x, 0.0)", "double 0"},
      {"prod(0, x, 0.0)", "double 0"},
  }, false);
  // an undefined integer beside a double is read as NaN
  for (const char* nan : {"min(2, nan)", "max(nan, 2.5, 7)", "sum(inf, -inf)", "min(round(1e300), 2.5)",
                          "sum(round(1e300), 0.5)", "prod(0.5, round(1e300))", "pow(round(1e300), 0)",
                          "pow(1, round(1e300))", "div(round(1e300), 2)", "sqrt(round(1e300))"}) {
    const HeldValue v = value(*program_, nan);
    EXPECT_TRUE(v.get().isDouble() && std::isnan(v.get().asDouble())) << nan << " gave " << describe(v.get());
  }
}

TEST_F(ConstantFoldingTest, CountsAndDivisionByZero) {
  expectCases({
      {"min()", "error: At least 1 argument(s) were expected but 0 were provided."},
      {"max()", "error: At least 1 argument(s) were expected but 0 were provided."},
      {"sub(1)", "error: 2 argument(s) were expected but 1 were provided."},
      {"eq(1, 2, 3)", "error: 2 argument(s) were expected but 3 were provided."},
      {"iif(1, 2)", "error: 3 argument(s) were expected but 2 were provided."},
      {"not()", "error: 1 argument(s) were expected but 0 were provided."},
      {"round(1, 2)", "error: 1 argument(s) were expected but 2 were provided."},
      {"pow(x)", "error: 2 argument(s) were expected but 1 were provided."},
      {"mod(x, 0)", "error: Division by zero"},
      {"mod(7.5, false)", "error: Division by zero"},
      {"mod(s, 0)", "error: Division by zero"},
  }, false);
}

// --- expressions built ----------------------------------------------------------------

TEST_F(ConstantFoldingTest, AggregatesMergeTheirConstantsIntoOneFirstOperand) {
  expectCases({
      {"sum(x, 1, 0.5, -0.5)", "sum(int 1, x)"},  // the double sum is 0.0
      {"sum(x, 1.5)", "sum(double 1.5, x)"},
      {"sum(x)", "sum(x)"},
      {"sum(x, 2, -2)", "sum(x)"},
      // constants at the limits are not merged: the model adds every
      // argument in its place, and saturation depends on the order
      {"sum(x, 9223372036854775806, 5, -10)",
       "sum(x, int 9223372036854775806, int 5, int -10)"},
      {"sum(2, x, 9223372036854775807)", "sum(int 2, x, int 9223372036854775807)"},
      {"sum(x, 4611686018427387904, 1)", "sum(x, int 4611686018427387904, int 1)"},
      {"sum(x, 2305843009213693952, 2305843009213693951)", "sum(int 4611686018427387903, x)"},
      {"prod(x, 4611686018427387904, 4)", "prod(int 9223372036854775807, x)"},  // order-free
      {"sum(1, x, 2.5, y)", "sum(double 3.5, x, y)"},
      {"prod(x, 2, 0.5)", "prod(double 1, x)"},
      {"prod(3, x, y)", "prod(int 3, x, y)"},
      {"prod(x, 1, 1.0)", "prod(x)"},
      {"min(x, 3, 2.5)", "min(double 2.5, x)"},
      {"max(x, 3)", "max(int 3, x)"},
      {"max(y, 1.5, x)", "max(double 1.5, y, x)"},
      {"min(x)", "min(x)"},
      {"and(x, true, y)", "and(x, y)"},
      {"or(0, x, false)", "or(x)"},
      {"xor(x, 1, 1, y)", "xor(x, y)"},
      {"xor(1, x, 1, 1)", "xor(int 1, x)"},
  }, true);
}

TEST_F(ConstantFoldingTest, WhatDoesNotFoldGoesToTheGenericBuilder) {
  expectCases({
      {"mod(7.5, 2)", "mod(double 7.5, int 2)"},
      {"mod(x, 3)", "mod(x, int 3)"},
      {"iif(2, x, y)", "iif(int 2, x, y)"},
      {"iif(0.0, x, y)", "iif(double 0, x, y)"},
      {"not(2)", "not(int 2)"},
      {"not(x)", "not(x)"},
      {"sub(x, 1)", "sub(x, int 1)"},
      {"sub(1, x)", "sub(int 1, x)"},
      {"div(z, 2)", "div(z, int 2)"},
      {"eq(x, 1.5)", "eq(x, double 1.5)"},
      {"lt(z, y)", "lt(z, y)"},
      {"abs(z)", "abs(z)"},
      {"round(z)", "round(z)"},
      {"sqrt(z)", "sqrt(z)"},
      {"pow(z, 2)", "pow(z, int 2)"},
      {"dist(x, 2.5)", "dist(x, double 2.5)"},
  }, true);
}

TEST_F(ConstantFoldingTest, CollectionWithFunctionBuildsTheCollectionForm) {
  expectCases({
      {"sum(0..9, i => c[i])", "sum(range, lambdaFunction)"},
      {"prod(0..3, i => i + 1)", "prod(range, lambdaFunction)"},
      {"min(a, v => v)", "min(array, lambdaFunction)"},
      {"or(0..2, i => x)", "or(range, lambdaFunction)"},
  }, true);
}

TEST_F(ConstantFoldingTest, AggregatesRefuseWhatIsNeitherAConstantNorAnExpression) {
  // The accepted types are those of the operator at the argument's position:
  // collections and arrays first, functions second.
  expectCases({
      {"sum(m)",
       "error: Operator 'sum' cannot handle argument of type 'Map' : boolean, integer, double, interval, "
       "collection, one-dimensional bool array, one-dimensional int array or one-dimensional double array "
       "expression expected for argument #0."},
      {"sum(1, x, s)",
       "error: Operator 'sum' cannot handle argument of type 'String' : boolean, integer or double "
       "expression expected for argument #2."},
      // a range followed by an expression that is no lambda is no collection form
      {"sum(0..9, x)",
       "error: Operator 'sum' cannot handle argument of type 'Range' : boolean, integer, double, interval, "
       "collection, one-dimensional bool array, one-dimensional int array or one-dimensional double array "
       "expression expected for argument #0."},
      // x cannot yield a collection
      {"prod(x, i => i)",
       "error: Operator 'prod' cannot handle argument of type 'UserFunction' : boolean, integer, double or "
       "function expression expected for argument #1."},
      {"max(x, nil)",
       "error: Operator 'max' cannot handle argument of type 'nil' : boolean, integer, double or function "
       "expression expected for argument #1."},
      {"and(x, 2)",
       "error: Operator 'and' cannot handle argument of type 'int' : boolean or function expression expected "
       "for argument #1."},
      {"or(0.5)",
       "error: Operator 'or' cannot handle argument of type 'double' : boolean, interval, collection, "
       "one-dimensional bool array, one-dimensional int array or one-dimensional double array expression "
       "expected for argument #0."},
      // every argument is checked before a 0 decides and()
      {"and(false, x, s)",
       "error: Operator 'and' cannot handle argument of type 'String' : boolean expression expected for "
       "argument #2."},
  }, false);
}

// Checked constant creation refuses NaN, infinities and the undefined
// integer; the aggregate created before stays in the model, without operand.
TEST_F(ConstantFoldingTest, RefusedConstantOperandLeavesTheAggregateBehind) {
  const struct {
    const char* expression;
    const char* message;
    std::uint8_t op;
  } cases[] = {
      {"min(x, nan)", "error: Cannot use NaN (Not a Number) as a double constant.", op::kMin},
      {"sum(x, inf)", "error: Cannot use infinity as a double constant.", op::kSum},
      {"max(x, round(1e300))",
       "error: Cannot use this number as an integer constant. Constants cannot be smaller than "
       "-9223372036854775807",
       op::kMax},
  };
  for (const auto& c : cases) {
    const std::uint32_t before = model().expressionCount();
    EXPECT_EQ(result(c.expression), c.message) << c.expression;
    ASSERT_EQ(model().expressionCount(), before + 1) << c.expression;
    EXPECT_EQ(model().op(before), c.op) << c.expression;
    EXPECT_EQ(model().operandCount(before), 0u) << c.expression;
  }
}

TEST_F(ConstantFoldingTest, FoldingNeedsNoActiveOptimizer) {
  static constexpr const char* kNoActiveSolver =
      "error: There is no active solver. Please create a solver before attempting this action.";
  vorlan->popActiveOptimizer();
  ASSERT_EQ(vorlan->activeOptimizer(), nullptr);
  expectCases({
      {"sum(1, 2)", "int 3"},
      {"max(2, 7.5)", "double 7.5"},
      {"round(2.5)", "int 3"},
      {"prod(x, 0)", "int 0"},
      {"and(x, false)", "bool false"},
      {"iif(1, x, y)", "x"},
      {"sub(x, 0)", "x"},
      {"sum(x, 1)", kNoActiveSolver},
      {"not(x)", kNoActiveSolver},
  }, false);
}

// An expression of another optimizer is refused when it is added, after the
// aggregate and its constant operand.
TEST_F(ConstantFoldingTest, ExpressionOfAnotherOptimizerIsRefused) {
  const RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  vorlan->pushActiveOptimizer(*other);
  const std::string message = result("sum(x, 1)");
  vorlan->popActiveOptimizer();
  EXPECT_EQ(message, "error: The given element does not belong to the same Vorlan Optimizer instance.");
  const BModel& otherModel = other->handle().solver().model();
  ASSERT_EQ(otherModel.expressionCount(), 2u);
  EXPECT_EQ(otherModel.op(0), op::kSum);
  ASSERT_EQ(otherModel.operandCount(0), 1u);
  EXPECT_EQ(otherModel.operandAt(0, 0), 1u);
  EXPECT_EQ(otherModel.intValue(1), 1);
}

// --- oracle ------------------------------------------------------------------------------

// "int 5", "bool true", "double 0.10000000000000001" (17 digits): results
// compare by type and exact value.
std::string typed(const Value& v) {
  if (v.isBool()) return std::string("bool ") + (v.asBool() ? "true" : "false");
  if (v.isInt()) return "int " + std::to_string(v.asInt());
  if (v.isDouble()) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "double %.17g", v.asDouble());
    return buffer;
  }
  return std::string(v.typeName());
}

std::string intText(std::int64_t v) { return typed(Value::fromInt(v)); }
std::string boolText(bool b) { return typed(Value::fromBool(b)); }
std::string doubleText(double d) { return typed(Value::fromDouble(d)); }

// Calls the modeling functions directly on random constant arguments (fixed
// seed) and compares each result with a computation in 128-bit integers or
// long doubles; the arguments are printed on failure.
class ConstantFoldingOracle : public OptimizerFixture {
protected:
  BuiltinFunction& function(std::string_view name) {
    for (BuiltinFunction* f : vorlan->modelingFunctions()) {
      if (f->name()->view() == name) return *f;
    }
    throw std::logic_error("no modeling function " + std::string(name));
  }

  // The typed result of `name` on `arguments`, or "error: " and the message.
  std::string call(std::string_view name, const std::vector<Value>& arguments) {
    std::vector<Value> frame(arguments.size() + 1);  // the receiver's slot first
    std::copy(arguments.begin(), arguments.end(), frame.begin() + 1);
    BuiltinFunction& f = function(name);
    Value out;
    try {
      f.entry()(&out, &f, frame.data() + 1, static_cast<std::int64_t>(arguments.size()));
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    }
    return typed(out);
  }

  static std::string listText(const std::vector<Value>& arguments) {
    std::string out = "arguments (";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) out += ", ";
      out += typed(arguments[i]);
    }
    return out + ")";
  }

  // Small integers most of the time, else anything, else a value-space code.
  std::int64_t randomInt(bool small) {
    static constexpr std::int64_t kSpecial[] = {
        kUndefined, kUndefined + 1, std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 62,
        -(std::int64_t{1} << 62), std::int64_t{1} << 32, -1, 0, 1};
    const int kind = static_cast<int>(rng() % 8);
    if (small || kind < 5) return static_cast<std::int64_t>(rng() % 41) - 20;
    if (kind < 7) return static_cast<std::int64_t>(rng());
    return kSpecial[rng() % std::size(kSpecial)];
  }
  Value randomIntValue(bool small) {
    const std::int64_t v = randomInt(small);
    // Booleans are the integers 0 and 1 with their own tag.
    if ((v == 0 || v == 1) && rng() % 2 == 0) return Value::fromBool(v == 1);
    return Value::fromInt(v);
  }
  static double asDouble(const Value& v) { return v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt()); }

  // Eighths between -20 and 20: their sums are exact.
  double randomEighth() { return static_cast<double>(static_cast<std::int64_t>(rng() % 321) - 160) / 8; }

  std::mt19937_64 rng{20261217};
};

// The integer value space, computed on its own terms in 128 bits: the
// largest integer is plus infinity, the smallest plus one minus infinity,
// the smallest undefined.
constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinusInfinity = -kPlusInfinity;

// A finite exact value clamped to the infinities.
std::int64_t clamped(__int128 v) {
  if (v >= kPlusInfinity) return kPlusInfinity;
  if (v <= kMinusInfinity) return kMinusInfinity;
  return static_cast<std::int64_t>(v);
}

// The sum from left to right: an infinity, once reached, stays (the
// opposite one makes the sum undefined); undefined stays.
std::int64_t valueSpaceSum(const std::vector<Value>& arguments) {
  __int128 total = 0;
  for (const Value& a : arguments) {
    const std::int64_t v = a.asInt();
    if (v == kUndefined || total == kUndefined) return kUndefined;
    const bool infinite = total == kPlusInfinity || total == kMinusInfinity;
    if (v == kPlusInfinity || v == kMinusInfinity) {
      if (infinite && total != v) return kUndefined;
      total = v;
    } else if (!infinite) {
      total = clamped(total + v);
    }
  }
  return static_cast<std::int64_t>(total);
}

// The product: undefined wins, then a zero factor; otherwise the exact
// magnitude clamped to infinity, with the sign of the factors.
std::int64_t valueSpaceProduct(const std::vector<Value>& arguments) {
  bool negative = false;
  bool zero = false;
  __int128 magnitude = 1;
  for (const Value& a : arguments) {
    const std::int64_t v = a.asInt();
    if (v == kUndefined) return kUndefined;
    zero = zero || v == 0;
    negative = negative != (v < 0);
    magnitude = std::min<__int128>(magnitude * (v < 0 ? -static_cast<__int128>(v) : v), kPlusInfinity);
  }
  if (zero) return 0;
  return clamped(negative ? -magnitude : magnitude);
}

TEST_F(ConstantFoldingOracle, IntegerAggregatesSaturateAtTheInfinities) {
  for (int round = 0; round < 3000; ++round) {
    std::vector<Value> arguments(rng() % 7);
    for (Value& v : arguments) v = randomIntValue(false);
    bool undefined = false;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    std::int64_t greatest = kUndefined + 1;
    for (const Value& v : arguments) {
      undefined = undefined || v.asInt() == kUndefined;
      least = std::min(least, v.asInt());
      greatest = std::max(greatest, v.asInt());
    }
    SCOPED_TRACE(listText(arguments));
    EXPECT_EQ(call("sum", arguments), intText(valueSpaceSum(arguments)));
    EXPECT_EQ(call("prod", arguments), intText(valueSpaceProduct(arguments)));
    if (arguments.empty()) continue;
    EXPECT_EQ(call("min", arguments), intText(undefined ? kUndefined : least));
    EXPECT_EQ(call("max", arguments), intText(undefined ? kUndefined : greatest));
  }
}

// Small integers with eighths (sums) or signed powers of two (products):
// every accumulation is exact, so the result is the exact value.
TEST_F(ConstantFoldingOracle, MixedAggregatesGiveTheExactDouble) {
  const double powersOfTwo[] = {0.25, 0.5, -0.5, 1.0, -1.0, 2.0, 4.0, -2.0};
  for (int round = 0; round < 3000; ++round) {
    std::vector<Value> sumArguments;
    std::vector<Value> prodArguments;
    long double total = 0;
    long double product = 1;
    long double least = INFINITY;
    long double greatest = -INFINITY;
    bool sawDouble = false;
    const std::size_t n = 1 + rng() % 6;
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % 2 == 0) {
        const Value v = randomIntValue(true);
        sumArguments.push_back(v);
        prodArguments.push_back(v);
        total += v.asInt();
        product *= v.asInt();
        least = std::min<long double>(least, v.asInt());
        greatest = std::max<long double>(greatest, v.asInt());
      } else {
        const double d = randomEighth();
        const double q = powersOfTwo[rng() % std::size(powersOfTwo)];
        sumArguments.push_back(Value::fromDouble(d));
        prodArguments.push_back(Value::fromDouble(q));
        total += d;
        product *= q;
        least = std::min<long double>(least, d);
        greatest = std::max<long double>(greatest, d);
        sawDouble = true;
      }
    }
    if (!sawDouble) continue;
    SCOPED_TRACE(listText(sumArguments) + " and for prod " + listText(prodArguments));
    // + 0.0 turns an exact zero into +0.0, as a sum from 0.0 gives
    EXPECT_EQ(call("sum", sumArguments), doubleText(static_cast<double>(total) + 0.0));
    EXPECT_EQ(call("min", sumArguments), doubleText(static_cast<double>(least)));
    EXPECT_EQ(call("max", sumArguments), doubleText(static_cast<double>(greatest)));
    const std::string p = call("prod", prodArguments);
    // a zero product's sign depends on the order of the factors: either sign will do
    const bool zero = product == 0 && (p == doubleText(0.0) || p == doubleText(-0.0));
    EXPECT_TRUE(zero || p == doubleText(static_cast<double>(product)))
        << p << " for " << static_cast<double>(product);
  }
}

TEST_F(ConstantFoldingOracle, IntegerPairsAgainst128BitArithmetic) {
  for (int round = 0; round < 5000; ++round) {
    const Value a = randomIntValue(false);
    const Value b = randomIntValue(false);
    const __int128 difference = static_cast<__int128>(a.asInt()) - b.asInt();
    SCOPED_TRACE(listText({a, b}));

    // sub: a itself for a zero b, else the difference of the value space
    const std::int64_t x = a.asInt();
    const std::int64_t y = b.asInt();
    const bool undefinedIn = x == kUndefined || y == kUndefined;
    std::int64_t expectedDifference = 0;
    if (undefinedIn || (x == y && (x == kPlusInfinity || x == kMinusInfinity))) {
      expectedDifference = kUndefined;
    } else if (x == kPlusInfinity || x == kMinusInfinity) {
      expectedDifference = x;
    } else if (y == kPlusInfinity || y == kMinusInfinity) {
      expectedDifference = -y;
    } else {
      expectedDifference = clamped(difference);
    }
    EXPECT_EQ(call("sub", {a, b}), y == 0 ? typed(a) : intText(expectedDifference));

    // dist: the exact magnitude clamped to plus infinity; undefined in gives
    // undefined
    const __int128 magnitude = difference < 0 ? -difference : difference;
    EXPECT_EQ(call("dist", {a, b}), intText(undefinedIn ? kUndefined : clamped(magnitude)));

    // mod: the truncated remainder, computed without overflow in 128 bits;
    // a zero divisor is refused first
    std::string remainder = "error: Division by zero";
    if (y != 0) {
      remainder = intText(undefinedIn ? kUndefined : static_cast<std::int64_t>(static_cast<__int128>(x) % y));
    }
    EXPECT_EQ(call("mod", {a, b}), remainder);

    // comparisons: exact
    EXPECT_EQ(call("eq", {a, b}), boolText(difference == 0));
    EXPECT_EQ(call("neq", {a, b}), boolText(difference != 0));
    EXPECT_EQ(call("lt", {a, b}), boolText(difference < 0));
    EXPECT_EQ(call("leq", {a, b}), boolText(difference <= 0));
    EXPECT_EQ(call("gt", {a, b}), boolText(difference > 0));
    EXPECT_EQ(call("geq", {a, b}), boolText(difference >= 0));

    // abs: exact, undefined kept
    const std::int64_t v = a.asInt();
    const __int128 absolute = v < 0 ? -static_cast<__int128>(v) : v;
    EXPECT_EQ(call("abs", {a}), intText(v == kUndefined ? kUndefined : static_cast<std::int64_t>(absolute)));
  }
}

// Doubles apart by a relative step well inside or well outside the tolerance
// 2e-6; the comparisons must agree with the exact order and with a
// long-double evaluation of the nearness.
TEST_F(ConstantFoldingOracle, MixedComparisonsAreTolerant) {
  const double steps[] = {0.0, 1e-7, -1e-7, 1e-6, -1e-6, 3e-6, -3e-6, 1e-3, -0.5, 2.0};
  for (int round = 0; round < 5000; ++round) {
    const double base = randomEighth() * std::pow(10.0, static_cast<double>(rng() % 13) - 4);
    const double other = base + std::max(1.0, std::fabs(base)) * steps[rng() % std::size(steps)];
    // the first may be an integer when its value is one
    Value a = Value::fromDouble(base);
    if (base == std::floor(base) && std::fabs(base) < 1e15 && rng() % 2 == 0) {
      a = Value::fromInt(static_cast<std::int64_t>(base));
    }
    const Value b = Value::fromDouble(other);
    const long double la = base;
    const long double lb = other;
    const bool near = std::fabs(la - lb) <= 2e-6L * std::max({1.0L, std::fabs(la), std::fabs(lb)});
    SCOPED_TRACE(listText({a, b}));
    EXPECT_EQ(call("eq", {a, b}), boolText(near));
    EXPECT_EQ(call("neq", {a, b}), boolText(!near));
    EXPECT_EQ(call("lt", {a, b}), boolText(la < lb && !near));
    EXPECT_EQ(call("gt", {a, b}), boolText(la > lb && !near));
    EXPECT_EQ(call("leq", {a, b}), boolText(la <= lb || near));
    EXPECT_EQ(call("geq", {a, b}), boolText(la >= lb || near));
  }
}

// Rounding of doubles against long-double floor and ceiling, where x + 0.5
// is exact; values are kept clear of the tolerance's edge so that both
// computations agree.
TEST_F(ConstantFoldingOracle, RoundingsAgainstLongDouble) {
  const double offsets[] = {0.0, 4e-7, -4e-7, 2e-6, -2e-6, 0.3, -0.3};
  const long double kLimit = 9223372036854775808.0L;
  auto checked = [&](long double y) {
    return (y <= -kLimit || y >= kLimit) ? kUndefined : static_cast<std::int64_t>(y);
  };
  for (int round = 0; round < 5000; ++round) {
    double x = 0;
    switch (rng() % 4) {
      case 0:  // near small integers and halves
        x = randomEighth() + offsets[rng() % std::size(offsets)];
        break;
      case 1:  // halves and integers of every magnitude up to 2^66
        x = std::ldexp(static_cast<double>(rng() % 1000) - 500, static_cast<int>(rng() % 58)) + 0.5;
        break;
      case 2:  // large integers, and values around 2^52 where doubles become integers
        x = static_cast<double>(static_cast<std::int64_t>(rng())) * (rng() % 2 == 0 ? 1 : 1e-3);
        break;
      default:  // at and beyond +-2^63
        x = std::ldexp(1.0, 63) * (rng() % 2 == 0 ? 1 : -1) * (1 + static_cast<double>(rng() % 3) * 1e-15);
    }
    const long double lx = x;
    SCOPED_TRACE(listText({Value::fromDouble(x)}));
    EXPECT_EQ(call("floor", {Value::fromDouble(x)}), intText(checked(std::floor(lx + 1e-6L))));
    EXPECT_EQ(call("ceil", {Value::fromDouble(x)}), intText(checked(std::ceil(lx - 1e-6L))));
    EXPECT_EQ(call("round", {Value::fromDouble(x)}), intText(checked(std::floor(lx + 0.5L + 1e-6L))));
  }
}

// Folded or not, a call gives one value: each random call of constants
// (integers at and near the 64-bit limits, the infinities, the undefined
// integer, small integers, eighths) is folded, and the same operator is also
// built in the model over the same operands, the undefined integer as
// +inf - +inf; after the model is closed, the model's evaluation of every
// built expression must equal its fold, type and value.
// Whether `op` over these integer operands, all finite, reaches a partial
// result past 2^62 in magnitude in its evaluation order: a margin below the
// last finite integer, so that no call the close refuses is built.
bool leavesTheFiniteIntegers(std::int32_t op, const std::vector<Value>& arguments) {
  if (op != op::kSum && op != op::kSub && op != op::kProd && op != op::kDist) return false;
  for (const Value& v : arguments) {
    if (v.isDouble()) return false;
    const std::int64_t i = v.asInt();
    if (i == kUndefined || i == kPlusInfinity || i == kMinusInfinity) return false;
  }
  if (arguments.empty()) return false;
  constexpr long double kMargin = 4611686018427387904.0L;  // 2^62
  long double partial = static_cast<long double>(arguments[0].asInt());
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    const long double next = static_cast<long double>(arguments[k].asInt());
    if (op == op::kProd) {
      partial *= next;
    } else if (op == op::kSum) {
      partial += next;
    } else {
      partial -= next;
    }
    if (std::fabs(partial) > kMargin) return true;
  }
  return std::fabs(partial) > kMargin;
}

TEST_F(ConstantFoldingOracle, FoldsEqualTheModelsEvaluationOfTheUnfoldedCall) {
  struct Function {
    const char* name;
    std::int32_t op;
    std::size_t least;
    std::size_t most;
  };
  static const Function kFunctions[] = {
      {"sum", op::kSum, 0, 5}, {"prod", op::kProd, 0, 4}, {"min", op::kMin, 1, 4}, {"max", op::kMax, 1, 4},
      {"sub", op::kSub, 2, 2}, {"dist", op::kDist, 2, 2}, {"mod", op::kMod, 2, 2}, {"div", op::kDiv, 2, 2},
      {"pow", op::kPow, 2, 2}, {"abs", op::kAbs, 1, 1},
  };
  static constexpr std::int64_t kLimits[] = {
      kUndefined,         kMinusInfinity,     kMinusInfinity + 1, kMinusInfinity + 5, -(std::int64_t{1} << 62),
      kPlusInfinity,      kPlusInfinity - 1,  kPlusInfinity - 5,  std::int64_t{1} << 62,
      3037000500,         -3037000499,        2,                  -1};
  const auto randomArgument = [&]() {
    switch (rng() % 5) {
      case 0:
      case 1: return Value::fromInt(kLimits[rng() % std::size(kLimits)]);
      case 2: return Value::fromDouble(randomEighth());
      case 3: return Value::fromInt(static_cast<std::int64_t>(rng()));
      default: return randomIntValue(true);
    }
  };
  BSolver* s = &solver();
  const std::int32_t plusInfinity = apiCheckedCreateIntConstant(s, kPlusInfinity);
  const std::int32_t undefinedOperand = apiCheckedCreateExpression2(s, op::kSub, plusInfinity, plusInfinity);
  struct Built {
    std::string call;
    std::string folded;
    std::int32_t expression;
  };
  std::vector<Built> built;
  for (int round = 0; round < 4000; ++round) {
    const Function& f = kFunctions[rng() % std::size(kFunctions)];
    std::vector<Value> arguments(f.least + rng() % (f.most - f.least + 1));
    for (Value& v : arguments) v = randomArgument();
    // mod refuses a zero divisor outright; the model's mod is undefined there
    if (f.op == op::kMod && arguments[1].isIntegerKind() && arguments[1].asInt() == 0) continue;
    if (f.op == op::kMod && (arguments[0].isDouble() || arguments[1].isDouble())) continue;
    // sub(a, 0) and div(a, 1) are a itself, of a's type
    if (f.op == op::kSub && asDouble(arguments[1]) == 0.0) continue;
    if (f.op == op::kDiv && asDouble(arguments[1]) == 1.0) continue;
    // The close refuses an integer sum, difference, product or distance of
    // finite operands whose evaluation leaves the finite 64-bit integers
    // (its tests are elsewhere): such a call has no model evaluation here.
    if (leavesTheFiniteIntegers(f.op, arguments)) continue;
    std::vector<std::int32_t> operands;
    for (const Value& v : arguments) {
      if (v.isDouble()) {
        operands.push_back(apiCheckedCreateDoubleConstant(s, v.asDouble()));
      } else {
        operands.push_back(v.asInt() == kUndefined ? undefinedOperand : apiCheckedCreateIntConstant(s, v.asInt()));
      }
    }
    const std::int32_t e = apiCheckedCreateExpression(s, f.op);
    for (const std::int32_t operand : operands) apiCheckedAddOperand(s, e, operand);
    built.push_back({f.name + listText(arguments).substr(10), call(f.name, arguments), e});
  }
  const std::int32_t decision = apiCheckedCreateExpression(s, op::kBool);
  apiCheckedAddObjective(s, decision, 0);
  apiCheckedClose(s);
  BSolution* solution = apiCheckedBestSolution(s);
  int failures = 0;
  int saturated = 0;
  for (const Built& b : built) {
    std::string unfolded;
    const ExprType type = model().type(static_cast<std::uint32_t>(b.expression));
    const bool undefined = apiCheckedSolutionIsUndefined(solution, b.expression);
    if (type == ExprType::Double) {
      unfolded = doubleText(undefined ? std::numeric_limits<double>::quiet_NaN()
                                      : apiCheckedSolutionDoubleValue(solution, b.expression));
    } else {
      const std::int64_t v = undefined ? kUndefined : apiCheckedSolutionIntValue(solution, b.expression);
      unfolded = intText(v);
      saturated += v == kPlusInfinity || v == kMinusInfinity ? 1 : 0;
    }
    // booleans fold as integers where the model's result is an integer; a
    // NaN's sign means nothing
    std::string folded = b.folded == "double -nan" ? "double nan" : b.folded;
    if (folded == "bool true") folded = "int 1";
    if (folded == "bool false") folded = "int 0";
    if (folded != unfolded && ++failures <= 10) {
      ADD_FAILURE() << b.call << ": folded " << b.folded << ", the model evaluates " << unfolded;
    }
  }
  EXPECT_GT(built.size(), 3000u);
  EXPECT_GT(saturated, 100);  // the limits are reached, not only approached
}

TEST_F(ConstantFoldingOracle, LogicalAggregatesOfConstants) {
  for (int round = 0; round < 2000; ++round) {
    std::vector<Value> arguments(rng() % 7);
    std::int64_t ones = 0;
    for (Value& v : arguments) {
      const bool one = rng() % 2 == 0;
      v = rng() % 2 == 0 ? Value::fromBool(one) : Value::fromInt(one ? 1 : 0);
      ones += one ? 1 : 0;
    }
    const auto n = static_cast<std::int64_t>(arguments.size());
    SCOPED_TRACE(listText(arguments));
    EXPECT_EQ(call("and", arguments), boolText(ones == n));
    EXPECT_EQ(call("or", arguments), boolText(ones > 0));
    EXPECT_EQ(call("xor", arguments), intText(ones % 2));
  }
}

}  // namespace
}  // namespace vorlan::optimizer_test
