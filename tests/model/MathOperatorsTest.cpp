/*
 * Checks ten mathematical operators of the model: the type an application gets, the messages for
 * bad operands, the printed form and the lookup by name. The first two tests are tables whose
 * functions each build one expression in a fresh ModelBuilder; shared helpers then run type
 * inference and compare the resulting type or error message. The printing test asks the model for
 * its text without inferring types, and the lookup test needs no model.
 */
#include "model/operators/MathOperators.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace math_operators_test {

using M = ModelBuilder;

TEST(MathOperatorsTest, RoundingIsIntegerAndTheOtherFunctionsDouble) {
  // Rows labelled "true" pass integer(1), because the builder turns 0 and 1 into boolean
  // constants; tan(0) therefore has a boolean operand too.
  const std::vector<TypeCase<>> cases = {
      {"ceil(2)", [](M& m) { return m.node(op::kCeil, {m.integer(2)}); }, ExprType::Int},
      {"ceil(2.5)", [](M& m) { return m.node(op::kCeil, {m.real(2.5)}); }, ExprType::Int},
      {"floor(true)", [](M& m) { return m.node(op::kFloor, {m.integer(1)}); }, ExprType::Int},
      {"floor(y)", [](M& m) { return m.node(op::kFloor, {m.floatDecision()}); }, ExprType::Int},
      {"round(x)", [](M& m) { return m.node(op::kRound, {m.intDecision()}); }, ExprType::Int},
      {"round(2.5)", [](M& m) { return m.node(op::kRound, {m.real(2.5)}); }, ExprType::Int},
      {"sqrt(4)", [](M& m) { return m.node(op::kSqrt, {m.integer(4)}); }, ExprType::Double},
      {"log(y)", [](M& m) { return m.node(op::kLog, {m.floatDecision()}); }, ExprType::Double},
      {"exp(true)", [](M& m) { return m.node(op::kExp, {m.integer(1)}); }, ExprType::Double},
      {"pow(2, 3)", [](M& m) { return m.node(op::kPow, {m.integer(2), m.integer(3)}); }, ExprType::Double},
      {"cos(x)", [](M& m) { return m.node(op::kCos, {m.intDecision()}); }, ExprType::Double},
      {"sin(0.5)", [](M& m) { return m.node(op::kSin, {m.real(0.5)}); }, ExprType::Double},
      {"tan(0)", [](M& m) { return m.node(op::kTan, {m.integer(0)}); }, ExprType::Double},
  };
  expectTypes(cases);
}

TEST(MathOperatorsTest, BadOperandsAreReported) {
  const std::vector<ErrorCase<>> cases = {
      {"sqrt(int array)", [](M& m) { return m.node(op::kSqrt, {m.intArray({4, 9})}); },
       "Operand 0 of e must be boolean, integer or double. Type provided: one-dimensional int array."},
      // The integral rule comes first, so it names the accepted types.
      {"ceil(range)", [](M& m) { return m.node(op::kCeil, {m.range(0, 2)}); },
       "Operand 0 of e must be boolean or integer. Type provided: interval."},
      {"pow(2)", [](M& m) { return m.node(op::kPow, {m.integer(2)}); },
       "Exactly 2 operands are expected for e but 1 provided."},
      {"log(1, 2)", [](M& m) { return m.node(op::kLog, {m.integer(1), m.integer(2)}); },
       "Exactly 1 operands are expected for e but 2 provided."},
      {"pow(2, list)", [](M& m) { return m.node(op::kPow, {m.integer(2), m.list(2)}); },
       "Operand 1 of e must be boolean, integer or double. Type provided: ordered collection."},
  };
  // The expression is named "e" before it is typed, so the messages can say "of e" instead of an
  // index that depends on creation order.
  expectTypeErrors(cases, "e");
}

TEST(MathOperatorsTest, PrintsInCallFormWithoutParenthesesAsInfixOperand) {
  M m;
  const std::uint32_t a = m.named("a");
  const std::uint32_t b = m.named("b");
  // The difference a - b is an infix operand inside a call, where the comma and brackets already
  // delimit it, so it prints bare.
  const std::uint32_t power = m.node(op::kPow, {m.node(op::kSub, {a, b}), b});
  EXPECT_EQ(m.model.expressionToString(power, 20), "pow(a - b, b)");
  const std::uint32_t root = m.node(op::kSub, {m.node(op::kSqrt, {a}), m.node(op::kFloor, {b})});
  EXPECT_EQ(m.model.expressionToString(root, 20), "sqrt(a) - floor(b)");
}

TEST(MathOperatorsTest, OperatorsAreFoundByNameAndCode) {
  const std::vector<std::pair<const char*, std::uint8_t>> operators = {
      {"ceil", op::kCeil}, {"floor", op::kFloor}, {"round", op::kRound}, {"sqrt", op::kSqrt}, {"log", op::kLog},
      {"exp", op::kExp},   {"pow", op::kPow},     {"cos", op::kCos},     {"sin", op::kSin},   {"tan", op::kTan},
  };
  // The helper compares descriptor addresses, so the name and the code must lead to the same
  // object, not just to equal ones.
  expectOperatorsByName(operators);
}

}  // namespace
}  // namespace vorlan
