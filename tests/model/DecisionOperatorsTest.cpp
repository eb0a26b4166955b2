#include "model/operators/DecisionOperators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "api/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace {

std::uint32_t make(BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = m.createExpression(code);
  for (std::uint32_t x : operands) m.addOperand(e, x);
  return e;
}

ExprType inferredType(BModel& m, std::uint32_t e) {
  BModelPropagator p(m);
  p.inferType(e);
  return p.typeOf(e);
}

std::string inferenceError(BModel& m, std::uint32_t e) {
  try {
    inferredType(m, e);
  } catch (const BuilderError& error) {
    return error.what();
  }
  return "no error";
}

TEST(DecisionOperatorsTest, RegisteredByCodeAndName) {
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
    EXPECT_EQ(operatorByName(c.name), &d);
    EXPECT_EQ(d.isDecision, c.isDecision);
    EXPECT_EQ(d.hasData, c.hasData);
  }
}

TEST(DecisionOperatorsTest, DecisionTypes) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(BModel&)> build;
    ExprType expected;
  };
  const Case cases[] = {
      {"bool", [](BModel& m) { return make(m, op::kBool, {}); }, ExprType::Bool},
      {"float over integers",
       [](BModel& m) { return make(m, op::kFloat, {m.intConstant(0), m.intConstant(10)}); }, ExprType::Double},
      {"float over doubles",
       [](BModel& m) { return make(m, op::kFloat, {m.doubleConstant(-0.5), m.doubleConstant(0.5)}); },
       ExprType::Double},
      {"int over booleans", [](BModel& m) { return make(m, op::kInt, {m.intConstant(0), m.intConstant(1)}); },
       ExprType::Int},
      {"int", [](BModel& m) { return make(m, op::kInt, {m.intConstant(-3), m.intConstant(7)}); }, ExprType::Int},
      {"int with equal bounds", [](BModel& m) { return make(m, op::kInt, {m.intConstant(4), m.intConstant(4)}); },
       ExprType::Int},
      {"interval", [](BModel& m) { return make(m, op::kInterval, {m.intConstant(0), m.intConstant(100)}); },
       ExprType::Interval},
      {"optionalInterval",
       [](BModel& m) { return make(m, op::kOptionalInterval, {m.intConstant(0), m.intConstant(100)}); },
       ExprType::Interval},
      {"list", [](BModel& m) { return make(m, op::kList, {m.intConstant(5)}); }, ExprType::OrderedCollection},
      {"list of one value", [](BModel& m) { return make(m, op::kList, {m.intConstant(1)}); },
       ExprType::OrderedCollection},
      {"list of the largest domain", [](BModel& m) { return make(m, op::kList, {m.intConstant(100000000)}); },
       ExprType::OrderedCollection},
      {"set", [](BModel& m) { return make(m, op::kSet, {m.intConstant(5)}); }, ExprType::UnorderedCollection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BModel m;
    const std::uint32_t e = c.build(m);
    EXPECT_EQ(inferredType(m, e), c.expected);
  }
}

TEST(DecisionOperatorsTest, ConstantsKeepTheirCreationType) {
  BModel m;
  const double doubles[] = {0.5, 1.0};
  const std::int64_t bits[] = {0, 1, 1};
  const std::int64_t ints[] = {0, 2};
  const std::uint32_t doubleArray = m.createDoubleConstArray(doubles, 2);
  const std::uint32_t boolArray = m.createIntConstArray(bits, 3);
  const std::uint32_t intArray = m.createIntConstArray(ints, 2);
  const std::uint32_t half = m.doubleConstant(0.5);
  const std::uint32_t seven = m.intConstant(7);
  m.addObjective(make(m, op::kInt, {m.intConstant(0), m.intConstant(3)}), ObjectiveDirection::Minimize);
  m.close();
  EXPECT_EQ(m.type(doubleArray), ExprType::DoubleArray);
  EXPECT_EQ(m.type(boolArray), ExprType::BoolArray);
  EXPECT_EQ(m.type(intArray), ExprType::IntArray);
  EXPECT_EQ(m.type(half), ExprType::Double);
  EXPECT_EQ(m.type(seven), ExprType::Int);
}

TEST(DecisionOperatorsTest, OperandErrors) {
  struct Case {
    std::function<std::uint32_t(BModel&)> build;
    std::string expected;  // "%" stands for the expression's index
  };
  const Case cases[] = {
      {[](BModel& m) { return make(m, op::kBool, {m.intConstant(1)}); },
       "Exactly 0 operands are expected for bool#% but 1 provided."},
      {[](BModel& m) { return make(m, op::kInt, {m.intConstant(3)}); },
       "Exactly 2 operands are expected for int#% but 1 provided."},
      {[](BModel& m) { return make(m, op::kInt, {m.intConstant(3), m.intConstant(1)}); },
       "Boundaries of int#% are inconsistent (lower bound > upper bound)."},
      {[](BModel& m) { return make(m, op::kInt, {m.intConstant(0), m.doubleConstant(2.5)}); },
       "Operand 1 of int#% must be boolean or integer. Type provided: double."},
      {[](BModel& m) { return make(m, op::kFloat, {m.doubleConstant(0.5), m.doubleConstant(0.25)}); },
       "Boundaries of float#% are inconsistent (lower bound > upper bound)."},
      {[](BModel& m) { return make(m, op::kFloat, {m.intConstant(0), make(m, op::kList, {m.intConstant(2)})}); },
       "Operand 1 of float#% must be boolean, integer or double. Type provided: ordered collection."},
      {[](BModel& m) { return make(m, op::kInterval, {m.intConstant(5), m.intConstant(3)}); },
       "Boundaries of interval#% are inconsistent (lower bound > upper bound)."},
      {[](BModel& m) {
         const std::uint32_t bound = make(m, op::kBool, {});
         return make(m, op::kOptionalInterval, {bound, m.intConstant(3)});
       },
       "Boundaries of optionalInterval#% must be constants."},
      {[](BModel& m) { return make(m, op::kList, {m.intConstant(0)}); },
       "Domain size of list#% must be strictly positive."},
      {[](BModel& m) { return make(m, op::kList, {m.intConstant(100000001)}); },
       "Domain size of list#% must be smaller than 100000000."},
      {[](BModel& m) { return make(m, op::kSet, {make(m, op::kInt, {m.intConstant(1), m.intConstant(4)})}); },
       "Domain size of set#% must be constant"},
      {[](BModel& m) { return make(m, op::kSet, {m.doubleConstant(3.0)}); },
       "Operand 0 of set#% must be boolean or integer. Type provided: double."},
      {[](BModel& m) { return make(m, op::kList, {}); }, "Exactly 1 operands are expected for list#% but 0 provided."},
  };
  for (const Case& c : cases) {
    BModel m;
    const std::uint32_t e = c.build(m);
    std::string expected = c.expected;
    expected.replace(expected.find('%'), 1, std::to_string(e));
    EXPECT_EQ(inferenceError(m, e), expected);
  }
}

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
         m.setName(e, "capacity");
         return e;
       },
       "capacity"},
  };
  for (const Case& c : cases) {
    BModel m;
    const std::uint32_t e = c.build(m);
    EXPECT_EQ(m.expressionToString(e, 0), c.expected);
    EXPECT_EQ(m.expressionToString(e, 100), c.expected);  // the budget plays no part
  }
}

TEST(DecisionOperatorsTest, PrintsConstArraysWithinTheBudget) {
  BModel m;
  const std::int64_t ints[] = {1, 2, 3, 4};
  const std::int64_t negatives[] = {-7, 0};
  const double doubles[] = {0.5, -2.0, 1e300};
  const std::uint32_t four = m.createIntConstArray(ints, 4);
  const std::uint32_t signedPair = m.createIntConstArray(negatives, 2);
  const std::uint32_t reals = m.createDoubleConstArray(doubles, 3);
  const std::uint32_t empty = m.createIntConstArray(nullptr, 0);
  const std::uint32_t named = m.createIntConstArray(ints, 4);
  m.setName(named, "weights");

  EXPECT_EQ(m.expressionToString(four, 3), "constArray#" + std::to_string(four));
  EXPECT_EQ(m.expressionToString(four, 4), "constArray(1, 2, 3, 4)");
  EXPECT_EQ(m.expressionToString(four, -1), "constArray#" + std::to_string(four));
  EXPECT_EQ(m.expressionToString(signedPair, 2), "constArray(-7, 0)");
  EXPECT_EQ(m.expressionToString(reals, 3), "constArray(0.5, -2, 1e+300)");
  EXPECT_EQ(m.expressionToString(empty, 0), "constArray()");
  EXPECT_EQ(m.expressionToString(named, 0), "weights");
  EXPECT_EQ(m.expressionToString(named, 10), "weights");
}

TEST(DecisionOperatorsTest, DecisionsPrintInCallFormWithTheirIndex) {
  BModel m;
  const std::uint32_t b = make(m, op::kBool, {});
  const std::uint32_t x = make(m, op::kInt, {m.intConstant(0), m.intConstant(10)});
  const std::uint32_t f = make(m, op::kFloat, {m.doubleConstant(-1.5), m.intConstant(1)});
  const std::uint32_t l = make(m, op::kList, {m.intConstant(5)});
  const std::string ix = std::to_string(x);

  EXPECT_EQ(m.expressionToString(b, 0), "bool#" + std::to_string(b) + "()");
  EXPECT_EQ(m.expressionToString(x, 2), "int#" + ix + "(0, 10)");
  EXPECT_EQ(m.expressionToString(x, 1), "int#" + ix);
  EXPECT_EQ(m.expressionToString(f, 5), "float#" + std::to_string(f) + "(-1.5, 1)");
  EXPECT_EQ(m.expressionToString(l, 1), "list#" + std::to_string(l) + "(5)");
  m.setName(x, "x");
  EXPECT_EQ(m.expressionToString(x, 5), "x");
}

TEST(DecisionOperatorsTest, ConstArraysHaveOneDimension) {
  BModel m;
  const std::int64_t ints[] = {4, 5};
  const std::uint32_t array = m.createIntConstArray(ints, 2);
  const std::uint32_t empty = m.createDoubleConstArray(nullptr, 0);
  const std::uint32_t scalar = m.intConstant(4);
  const std::uint32_t list = make(m, op::kList, {m.intConstant(3)});
  BModelPropagator p(m);
  p.inferType(list);
  EXPECT_EQ(p.dimensions(array), 1u);
  EXPECT_EQ(p.dimensions(empty), 1u);
  EXPECT_EQ(p.dimensions(scalar), 0u);
  EXPECT_EQ(p.dimensions(list), 0u);
}

TEST(DecisionOperatorsTest, MaxOfFour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(maxOfFour(1, 4, 3, 2), 4);
  EXPECT_EQ(maxOfFour(-1, -4, -3, -2), -1);
  EXPECT_EQ(maxOfFour(-inf, 0, 2, inf), inf);
  EXPECT_TRUE(std::isnan(maxOfFour(nan, 1, 2, 3)));
  EXPECT_TRUE(std::isnan(maxOfFour(1, 2, 3, nan)));
  EXPECT_TRUE(std::isnan(maxOfFour(inf, nan, -inf, 0)));
}

}  // namespace
}  // namespace vorlan
