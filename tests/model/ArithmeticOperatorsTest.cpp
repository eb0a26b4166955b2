/*
 * Checks the arithmetic operators on expressions that are built but not evaluated: the inferred
 * type, the message for operands that do not fit, the printed text, and the lookup by name and
 * code. In the first three tests a table row holds a lambda that builds one expression on the
 * model it is handed, next to the expected outcome, and a shared helper goes through the table.
 * Nodes are made from the inside out, since an operand must exist before the node that takes it.
 * The last test needs no expression and queries the operator rules directly.
 */
#include "model/operators/ArithmeticOperators.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/ModelTestSupport.h"
#include "model/Operator.h"

namespace vorlan {
namespace arithmetic_operators_test {

using M = ModelBuilder;

// Integer and boolean operands keep the result Int, while one double operand is enough to make it
// Double: sum(2, true) is Int and sum(2, 3.5) is Double. An empty sum or prod still has a type,
// Int. div stands apart, as div(1, 2) is Double although both operands are integers.
TEST(ArithmeticOperatorsTest, ResultTypeFollowsTheFirstMatchingRule) {
  const std::vector<TypeCase<>> cases = {
      {"sum()", [](M& m) { return m.node(op::kSum, {}); }, ExprType::Int},
      {"prod()", [](M& m) { return m.node(op::kProd, {}); }, ExprType::Int},
      {"sum(2, true)", [](M& m) { return m.node(op::kSum, {m.integer(2), m.integer(1)}); }, ExprType::Int},
      {"sum(2, 3.5)", [](M& m) { return m.node(op::kSum, {m.integer(2), m.real(3.5)}); }, ExprType::Double},
      {"max(x, 0.5)", [](M& m) { return m.node(op::kMax, {m.intDecision(), m.real(0.5)}); }, ExprType::Double},
      {"min(int array)", [](M& m) { return m.node(op::kMin, {m.intArray({3, 4})}); }, ExprType::Int},
      {"prod(double array)", [](M& m) { return m.node(op::kProd, {m.doubleArray({0.5})}); }, ExprType::Double},
      {"sum(list)", [](M& m) { return m.node(op::kSum, {m.list(4)}); }, ExprType::Int},
      {"sum(range, x -> x)", [](M& m) { return m.node(op::kSum, {m.range(0, 5), m.lambda([](auto x) { return x; })}); },
       ExprType::Int},
      {"max(range, x -> x / 2)",
       [](M& m) {
         // The type of max comes from what the lambda returns, not from the range it runs over:
         // the range yields integers, but x / 2 is Double, so max is too. The inner lambda
         // captures m because its body adds the division to the same model.
         return m.node(op::kMax, {m.range(0, 5), m.lambda([&m](auto x) { return m.node(op::kDiv, {x, m.integer(2)}); })});
       },
       ExprType::Double},
      {"sum(double array, x -> x)",
       [](M& m) { return m.node(op::kSum, {m.doubleArray({1.5, 2.5}), m.lambda([](auto x) { return x; })}); },
       ExprType::Double},
      {"sub(5, true)", [](M& m) { return m.node(op::kSub, {m.integer(5), m.integer(1)}); }, ExprType::Int},
      {"sub(5, 0.5)", [](M& m) { return m.node(op::kSub, {m.integer(5), m.real(0.5)}); }, ExprType::Double},
      {"dist(3, 10)", [](M& m) { return m.node(op::kDist, {m.integer(3), m.integer(10)}); }, ExprType::Int},
      {"dist(3, 10.0)", [](M& m) { return m.node(op::kDist, {m.integer(3), m.real(10.0)}); }, ExprType::Double},
      {"div(1, 2)", [](M& m) { return m.node(op::kDiv, {m.integer(1), m.integer(2)}); }, ExprType::Double},
      {"mod(7, x)", [](M& m) { return m.node(op::kMod, {m.integer(7), m.intDecision()}); }, ExprType::Int},
      {"abs(-3)", [](M& m) { return m.node(op::kAbs, {m.integer(-3)}); }, ExprType::Int},
      {"abs(y)", [](M& m) { return m.node(op::kAbs, {m.floatDecision()}); }, ExprType::Double},
  };
  expectTypes(cases);
}

// Operand positions in the messages count from zero, so in mod(7, 2.5) it is 2.5 that is reported
// as operand 1. A wrong operand count has two wordings: "at least" for min, which takes any larger
// number, and "Exactly" for sub.
TEST(ArithmeticOperatorsTest, BadOperandsAreReported) {
  const std::vector<ErrorCase<>> cases = {
      {"min()", [](M& m) { return m.node(op::kMin, {}); },
       "Number of operands is too small for e: at least 1 operands are expected but 0 provided."},
      {"sub(1, 2, 3)", [](M& m) { return m.node(op::kSub, {m.integer(1), m.integer(2), m.integer(3)}); },
       "Exactly 2 operands are expected for e but 3 provided."},
      {"mod(7, 2.5)", [](M& m) { return m.node(op::kMod, {m.integer(7), m.real(2.5)}); },
       "Operand 1 of e must be boolean or integer. Type provided: double."},
      {"div(1, list)", [](M& m) { return m.node(op::kDiv, {m.integer(1), m.list(3)}); },
       "Operand 1 of e must be boolean, integer or double. Type provided: ordered collection."},
      {"abs(int array)", [](M& m) { return m.node(op::kAbs, {m.intArray({1, 2})}); },
       "Operand 0 of e must be boolean or integer. Type provided: one-dimensional int array."},
      {"sum(range, x -> range)",
       [](M& m) {
         // The function is named f because the message quotes that name. Its body ignores the
         // argument and returns an interval, which cannot be summed, so the error concerns the
         // return type and not the operand itself.
         return m.node(op::kSum, {m.range(0, 3), m.named(m.lambda([&m](auto) { return m.range(1, 2); }), "f")});
       },
       "The function f must return a value of type boolean or integer. Type provided: interval."},
      {"sum(range, (x, y) -> x)",
       [](M& m) { return m.node(op::kSum, {m.range(0, 3), m.lambda(2, [](const auto& args) { return args[0]; })}); },
       "Operand 1 of e must be a function with exactly 1 argument but 2 provided."},
  };
  expectTypeErrors(cases, "e");
}

// Parentheses appear just where dropping them would change how the text reads. Operators of equal
// precedence group to the left, so a nested right operand needs them and a left one does not.
// Operands of dist need none, because the commas already separate them.
TEST(ArithmeticOperatorsTest, InfixOperatorsParenthesiseByPrecedenceAndAssociativity) {
  // With a = 10, b = 4 and c = 3, a - (b - c) is 9 but a - b - c is 3, so the first two rows must
  // print differently. A sum prints as a call, bare on the left of a minus and in parentheses on
  // its right.
  const std::vector<PrintCase> cases = {
      {[](M& m) { return m.node(op::kSub, {m.named("a"), m.node(op::kSub, {m.named("b"), m.named("c")})}); },
       "a - (b - c)"},
      {[](M& m) { return m.node(op::kSub, {m.node(op::kSub, {m.named("a"), m.named("b")}), m.named("c")}); },
       "a - b - c"},
      {[](M& m) { return m.node(op::kSub, {m.node(op::kSum, {m.named("a"), m.named("b")}), m.named("c")}); },
       "sum(a, b) - c"},
      {[](M& m) { return m.node(op::kSub, {m.named("a"), m.node(op::kSum, {m.named("b"), m.named("c")})}); },
       "a - (sum(b, c))"},
      {[](M& m) { return m.node(op::kSub, {m.node(op::kDiv, {m.named("a"), m.named("b")}), m.named("c")}); },
       "a / b - c"},
      {[](M& m) { return m.node(op::kMod, {m.node(op::kSub, {m.named("a"), m.named("b")}), m.named("c")}); },
       "(a - b) % c"},
      {[](M& m) { return m.node(op::kDiv, {m.named("a"), m.node(op::kMod, {m.named("b"), m.named("c")})}); },
       "a / (b % c)"},
      {[](M& m) { return m.node(op::kSub, {m.node(op::kProd, {m.named("a"), m.named("b")}), m.named("c")}); },
       "prod(a, b) - c"},
      {[](M& m) { return m.node(op::kDist, {m.node(op::kSub, {m.named("a"), m.named("b")}), m.named("c")}); },
       "dist(a - b, c)"},
  };
  expectPrints(cases, 20);
}

TEST(ArithmeticOperatorsTest, OperatorsAreFoundByNameAndCode) {
  const std::vector<std::pair<const char*, std::uint8_t>> operators = {
      {"sum", op::kSum}, {"sub", op::kSub}, {"prod", op::kProd}, {"max", op::kMax}, {"min", op::kMin},
      {"abs", op::kAbs}, {"dist", op::kDist}, {"div", op::kDiv}, {"mod", op::kMod},
  };
  expectOperatorsByName(operators);
  // An unbounded variadic rule makes the whole operator unbounded.
  EXPECT_EQ(operatorMaxOperands(op::kSum), kUnbounded);
  EXPECT_TRUE(operandAcceptsResultOf(op::kSum, 0, op::kEq));
  // div gives a double even for two integers, and mod takes only boolean or integer operands. This
  // is the rule behind the error for mod(7, 2.5) above, asked here without building an expression.
  EXPECT_FALSE(operandAcceptsResultOf(op::kMod, 1, op::kDiv));
}

}  // namespace
}  // namespace vorlan
