/*
 * Exercises the operators that introduce decisions and constants into a model: lookup of their
 * descriptors, type inference, checks on bounds and domain sizes, and printing. Decisions are
 * nodes whose operands are constant bounds or a domain size, while constants carry their value
 * directly and have a type from creation. Printing takes a budget that decides whether operands or
 * array elements are written out or replaced by a short form with the node index. The last test
 * covers a numeric helper that must let NaN through.
 */
#include "model/operators/DecisionOperators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/BModelPropagator.h"
#include "model/ModelTestSupport.h"

namespace vorlan {
namespace decision_operators_test {

using M = ModelBuilder;

TEST(DecisionOperatorsTest, RegisteredByCodeAndName) {
  // Expected flags per operator. The seven decision operators have isDecision set, const and
  // constArray do not, and constArray alone has hasData set.
  struct Case {
    std::uint8_t code;
    const char* name;
    bool isDecision;
    bool hasData;
  };
  const Case cases[] = {
      {op::kBool, "bool", true, false},          {op::kFloat, "float", true, false},
      {op::kInt, "int", true, false},            {op::kInterval, "interval", true, false},
      {op::kOptionalInterval, "optionalInterval", true, false},
      {op::kList, "list", true, false},          {op::kSet, "set", true, false},
      {op::kConst, "const", false, false},       {op::kConstArray, "constArray", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Operator& d = operatorDescriptor(c.code);
    EXPECT_EQ(d.name, c.name);
    // Compares addresses: looking up by name has to return the very descriptor that the code
    // gives, not an equal copy.
    EXPECT_EQ(operatorByName(c.name), &d);
    EXPECT_EQ(d.isDecision, c.isDecision);
    EXPECT_EQ(d.hasData, c.hasData);
  }
}

// The result type follows the operator, not its operands: a float decision is Double even with
// integer bounds, and an int with bounds 0 and 1 is still Int. Equal bounds are allowed. The
// largest accepted domain size for a list is 100000000; one more is an error.
TEST(DecisionOperatorsTest, DecisionTypes) {
  const std::vector<TypeCase<>> cases = {
      {"bool", [](M& m) { return m.node(op::kBool, {}); }, ExprType::Bool},
      {"float over integers", [](M& m) { return m.node(op::kFloat, {m.integer(0), m.integer(10)}); },
       ExprType::Double},
      {"float over doubles", [](M& m) { return m.node(op::kFloat, {m.real(-0.5), m.real(0.5)}); },
       ExprType::Double},
      {"int over booleans", [](M& m) { return m.node(op::kInt, {m.integer(0), m.integer(1)}); }, ExprType::Int},
      {"int", [](M& m) { return m.node(op::kInt, {m.integer(-3), m.integer(7)}); }, ExprType::Int},
      {"int with equal bounds", [](M& m) { return m.node(op::kInt, {m.integer(4), m.integer(4)}); },
       ExprType::Int},
      {"interval", [](M& m) { return m.node(op::kInterval, {m.integer(0), m.integer(100)}); },
       ExprType::Interval},
      {"optionalInterval", [](M& m) { return m.node(op::kOptionalInterval, {m.integer(0), m.integer(100)}); },
       ExprType::Interval},
      {"list", [](M& m) { return m.node(op::kList, {m.integer(5)}); }, ExprType::OrderedCollection},
      {"list of one value", [](M& m) { return m.node(op::kList, {m.integer(1)}); },
       ExprType::OrderedCollection},
      {"list of the largest domain", [](M& m) { return m.node(op::kList, {m.integer(100000000)}); },
       ExprType::OrderedCollection},
      {"set", [](M& m) { return m.node(op::kSet, {m.integer(5)}); }, ExprType::UnorderedCollection},
  };
  expectTypes(cases);
}

// Constants have their type without being part of any objective or constraint. The type of an
// integer array depends on its contents.
TEST(DecisionOperatorsTest, ConstantsKeepTheirCreationType) {
  M t;
  BModel& m = t.model;
  const double doubles[] = {0.5, 1.0};
  // Only zeros and ones, so the array becomes a BoolArray. The 2 in the next array is enough to
  // make that one an IntArray.
  const std::int64_t bits[] = {0, 1, 1};
  const std::int64_t ints[] = {0, 2};
  const std::uint32_t doubleArray = m.createDoubleConstArray(doubles, 2);
  const std::uint32_t boolArray = m.createIntConstArray(bits, 3);
  const std::uint32_t intArray = m.createIntConstArray(ints, 2);
  const std::uint32_t half = m.doubleConstant(0.5);
  const std::uint32_t seven = m.intConstant(7);
  // The objective uses an unrelated decision, so none of the constants above is reachable from it.
  // Their types must still be there after close().
  m.addObjective(t.intDecision(0, 3), ObjectiveDirection::Minimize);
  m.close();
  EXPECT_EQ(m.type(doubleArray), ExprType::DoubleArray);
  EXPECT_EQ(m.type(boolArray), ExprType::BoolArray);
  EXPECT_EQ(m.type(intArray), ExprType::IntArray);
  EXPECT_EQ(m.type(half), ExprType::Double);
  EXPECT_EQ(m.type(seven), ExprType::Int);
}

// Checks operand count, operand type, constancy and the order of bounds. A domain size must be an
// integer constant: 3.0 is refused for its type despite being a whole number, and a decision with
// the bounds 1 and 4 is refused for not being constant.
TEST(DecisionOperatorsTest, OperandErrors) {
  const std::vector<ErrorCase<>> cases = {
      {"bool(1)", [](M& m) { return m.node(op::kBool, {m.integer(1)}); },
       "Exactly 0 operands are expected for bool#% but 1 provided."},
      {"int(3)", [](M& m) { return m.node(op::kInt, {m.integer(3)}); },
       "Exactly 2 operands are expected for int#% but 1 provided."},
      {"int(3, 1)", [](M& m) { return m.node(op::kInt, {m.integer(3), m.integer(1)}); },
       "Boundaries of int#% are inconsistent (lower bound > upper bound)."},
      {"int(0, 2.5)", [](M& m) { return m.node(op::kInt, {m.integer(0), m.real(2.5)}); },
       "Operand 1 of int#% must be boolean or integer. Type provided: double."},
      {"float(0.5, 0.25)", [](M& m) { return m.node(op::kFloat, {m.real(0.5), m.real(0.25)}); },
       "Boundaries of float#% are inconsistent (lower bound > upper bound)."},
      {"float(0, list)", [](M& m) { return m.node(op::kFloat, {m.integer(0), m.list(2)}); },
       "Operand 1 of float#% must be boolean, integer or double. Type provided: ordered collection."},
      {"interval(5, 3)", [](M& m) { return m.node(op::kInterval, {m.integer(5), m.integer(3)}); },
       "Boundaries of interval#% are inconsistent (lower bound > upper bound)."},
      {"optionalInterval(b, 3)",
       [](M& m) {
         // A boolean is an acceptable type for a bound, so this case gets past the type check and
         // fails because the bound is a decision.
         const std::uint32_t bound = m.node(op::kBool, {});
         return m.node(op::kOptionalInterval, {bound, m.integer(3)});
       },
       "Boundaries of optionalInterval#% must be constants."},
      {"list(0)", [](M& m) { return m.node(op::kList, {m.integer(0)}); },
       "Domain size of list#% must be strictly positive."},
      {"list(100000001)", [](M& m) { return m.node(op::kList, {m.integer(100000001)}); },
       "Domain size of list#% must be smaller than 100000000."},
      {"set(x)", [](M& m) { return m.node(op::kSet, {m.intDecision(1, 4)}); },
       "Domain size of set#% must be constant"},
      {"set(3.0)", [](M& m) { return m.node(op::kSet, {m.real(3.0)}); },
       "Operand 0 of set#% must be boolean or integer. Type provided: double."},
      {"list()", [](M& m) { return m.node(op::kList, {}); },
       "Exactly 1 operands are expected for list#% but 0 provided."},
  };
  expectTypeErrors(cases);
}

// Doubles are written with up to 15 significant digits, so 0.1 prints as 0.1 and a third stops
// after fifteen threes. The smallest 64-bit integer is included because it has no positive
// counterpart, which breaks printing that negates the value first.
TEST(DecisionOperatorsTest, PrintsConstantValues) {
  struct Case {
    std::function<std::uint32_t(BModel&)> build;
    const char* expected;
  };
  const Case cases[] = {
      {[](BModel& m) { return m.intConstant(7); }, "7"},
      {[](BModel& m) { return m.intConstant(-5); }, "-5"},
      {[](BModel& m) { return m.intConstant(1); }, "1"},
      {[](BModel& m) { return m.intConstant(std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808"},
      {[](BModel& m) { return m.doubleConstant(0.1); }, "0.1"},
      {[](BModel& m) { return m.doubleConstant(1.0 / 3.0); }, "0.333333333333333"},
      {[](BModel& m) { return m.doubleConstant(-std::numeric_limits<double>::infinity()); }, "-inf"},
      {[](BModel& m) { return m.doubleConstant(std::numeric_limits<double>::quiet_NaN()); }, "nan"},
      {[](BModel& m) {
         const std::uint32_t e = m.newIntConstant(3);
         // A name replaces the value in the output, so the 3 no longer appears.
         m.setName(e, "capacity");
         return e;
       },
       "capacity"},
  };
  for (const Case& c : cases) {
    BModel m;
    const std::uint32_t e = c.build(m);
    EXPECT_EQ(m.expressionToString(e, 0), c.expected);
    // Tried with 0 and 100, because a scalar constant has no elements to leave out and must print
    // the same for either.
    EXPECT_EQ(m.expressionToString(e, 100), c.expected);  // the budget plays no part
  }
}

// The elements are written out only if their number fits the budget: four elements need a budget
// of at least 4. Otherwise the operator name and node index stand for the array, which is also
// what a negative budget gives.
TEST(DecisionOperatorsTest, PrintsConstArraysWithinTheBudget) {
  BModel m;
  const std::int64_t ints[] = {1, 2, 3, 4};
  const std::int64_t negatives[] = {-7, 0};
  const double doubles[] = {0.5, -2.0, 1e300};
  const std::uint32_t four = m.createIntConstArray(ints, 4);
  const std::uint32_t signedPair = m.createIntConstArray(negatives, 2);
  const std::uint32_t reals = m.createDoubleConstArray(doubles, 3);
  // A null pointer is accepted together with length 0. The empty array fits even a budget of 0 and
  // prints as constArray().
  const std::uint32_t empty = m.createIntConstArray(nullptr, 0);
  // Has the same contents as the first array but is a separate expression: after it is named, the
  // first one still prints without a name.
  const std::uint32_t named = m.createIntConstArray(ints, 4);
  m.setName(named, "weights");

  EXPECT_EQ(m.expressionToString(four, 3), "constArray#" + std::to_string(four));
  EXPECT_EQ(m.expressionToString(four, 4), "constArray(1, 2, 3, 4)");
  EXPECT_EQ(m.expressionToString(four, -1), "constArray#" + std::to_string(four));
  EXPECT_EQ(m.expressionToString(signedPair, 2), "constArray(-7, 0)");
  // Whole doubles print without a decimal point, so -2.0 becomes -2, and very large ones use
  // exponent form.
  EXPECT_EQ(m.expressionToString(reals, 3), "constArray(0.5, -2, 1e+300)");
  EXPECT_EQ(m.expressionToString(empty, 0), "constArray()");
  EXPECT_EQ(m.expressionToString(named, 0), "weights");
  EXPECT_EQ(m.expressionToString(named, 10), "weights");
}

// Unlike a constArray, a decision keeps its index in the call form too, so two decisions with
// equal bounds can be told apart in the output.
TEST(DecisionOperatorsTest, DecisionsPrintInCallFormWithTheirIndex) {
  M t;
  BModel& m = t.model;
  const std::uint32_t b = t.boolDecision();
  const std::uint32_t x = t.intDecision(0, 10);
  const std::uint32_t f = t.node(op::kFloat, {t.real(-1.5), t.integer(1)});
  const std::uint32_t l = t.list(5);
  const std::string ix = std::to_string(x);

  // A bool has no operands, so even a budget of 0 gives the call form with empty parentheses.
  EXPECT_EQ(m.expressionToString(b, 0), "bool#" + std::to_string(b) + "()");
  // The two bounds count against the budget: 2 is enough to show them, and 1 leaves just the
  // operator name and index.
  EXPECT_EQ(m.expressionToString(x, 2), "int#" + ix + "(0, 10)");
  EXPECT_EQ(m.expressionToString(x, 1), "int#" + ix);
  EXPECT_EQ(m.expressionToString(f, 5), "float#" + std::to_string(f) + "(-1.5, 1)");
  EXPECT_EQ(m.expressionToString(l, 1), "list#" + std::to_string(l) + "(5)");
  // Set after the other checks on x, because from here on the name hides both the index and the
  // bounds.
  m.setName(x, "x");
  EXPECT_EQ(m.expressionToString(x, 5), "x");
}

// An array has one dimension even when it is empty. A list decision counts as a single value with
// no dimensions, although it holds several elements.
TEST(DecisionOperatorsTest, ConstArraysHaveOneDimension) {
  M t;
  BModel& m = t.model;
  const std::int64_t ints[] = {4, 5};
  const std::uint32_t array = m.createIntConstArray(ints, 2);
  const std::uint32_t empty = m.createDoubleConstArray(nullptr, 0);
  const std::uint32_t scalar = m.intConstant(4);
  const std::uint32_t list = t.list(3);
  BModelPropagator p(m);
  // The list is a node with an operand, so its type is inferred before its dimensions are asked
  // for. The constants are queried without that step.
  p.inferType(list);
  EXPECT_EQ(p.dimensions(array), 1u);
  EXPECT_EQ(p.dimensions(empty), 1u);
  EXPECT_EQ(p.dimensions(scalar), 0u);
  EXPECT_EQ(p.dimensions(list), 0u);
}

// The result is the largest argument in whichever position it stands, including infinities and
// all-negative input.
TEST(DecisionOperatorsTest, MaxOfFour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(maxOfFour(1, 4, 3, 2), 4);
  EXPECT_EQ(maxOfFour(-1, -4, -3, -2), -1);
  EXPECT_EQ(maxOfFour(-inf, 0, 2, inf), inf);
  // NaN in one argument must make the result NaN, even next to infinity. Comparisons with NaN are
  // false, so a plain chain of maxima could drop it depending on its position; the checks
  // therefore place it first, last and second.
  EXPECT_TRUE(std::isnan(maxOfFour(nan, 1, 2, 3)));
  EXPECT_TRUE(std::isnan(maxOfFour(1, 2, 3, nan)));
  EXPECT_TRUE(std::isnan(maxOfFour(inf, nan, -inf, 0)));
}

}  // namespace
}  // namespace vorlan
