/*
 * Builds small expressions from not, and, or, xor, iif and the six comparisons and checks them
 * without evaluating any: their result type, the message for bad operands, their printed text and
 * their lookup by name. Each test fills a table and hands it to one helper of the test support,
 * which does the checking. In the first three tables a builder receives the model and returns the
 * expression under test, next to the expected outcome. The tables share no state, so a case can be
 * added to one without touching the others.
 */
#include "model/operators/LogicalOperators.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace logical_operators_test {

using M = ModelBuilder;

TEST(LogicalOperatorsTest, ResultTypeFollowsTheFirstMatchingRule) {
  // The iif cases show how the branches set the type: 1 and 0 together stay boolean, 1 and 2 give
  // an integer, and 1 with 2.5 gives a double. The constant 1 thus counts as boolean only while
  // the other branch does too. For lt and neq two intervals are valid operands.
  const std::vector<TypeCase<>> cases = {
      {"and()", [](M& m) { return m.node(op::kAnd, {}); }, ExprType::Bool},
      {"or(b, true, false)", [](M& m) { return m.node(op::kOr, {m.boolDecision(), m.integer(1), m.integer(0)}); },
       ExprType::Bool},
      {"xor(bool array)", [](M& m) { return m.node(op::kXor, {m.intArray({0, 1, 1})}); }, ExprType::Bool},
      {"and(range, x -> x == 3)",
       [](M& m) {
         // In the form with a function the first operand is the iterable, and the function has to
         // return a boolean.
         return m.node(op::kAnd, {m.range(0, 5), m.lambda([&m](auto x) { return m.node(op::kEq, {x, m.integer(3)}); })});
       },
       ExprType::Bool},
      {"not(b)", [](M& m) { return m.node(op::kNot, {m.boolDecision()}); }, ExprType::Bool},
      {"iif(b, true, false)", [](M& m) { return m.node(op::kIf, {m.boolDecision(), m.integer(1), m.integer(0)}); },
       ExprType::Bool},
      {"iif(b, 1, 2)", [](M& m) { return m.node(op::kIf, {m.boolDecision(), m.integer(1), m.integer(2)}); },
       ExprType::Int},
      {"iif(b, 1, 2.5)", [](M& m) { return m.node(op::kIf, {m.boolDecision(), m.integer(1), m.real(2.5)}); },
       ExprType::Double},
      {"eq(x, 2)", [](M& m) { return m.node(op::kEq, {m.intDecision(), m.integer(2)}); }, ExprType::Bool},
      {"leq(x, 2.5)", [](M& m) { return m.node(op::kLeq, {m.intDecision(), m.real(2.5)}); }, ExprType::Bool},
      {"lt(range, range)", [](M& m) { return m.node(op::kLt, {m.range(0, 5), m.range(5, 8)}); }, ExprType::Bool},
      {"neq(range, range)", [](M& m) { return m.node(op::kNeq, {m.range(0, 5), m.range(5, 8)}); }, ExprType::Bool},
  };
  expectTypes(cases);
}

TEST(LogicalOperatorsTest, BadOperandsAreReported) {
  // Operands are counted from 0, so the 2 in and(true, 2) is operand 1. The message for a wrong
  // return type names the function, which is why that lambda is given the name f. Two intervals
  // are refused by leq, although the table above accepts them for lt.
  const std::vector<ErrorCase<>> cases = {
      {"and(true, 2)", [](M& m) { return m.node(op::kAnd, {m.integer(1), m.integer(2)}); },
       "Operand 1 of e must be boolean. Type provided: integer."},
      {"or(range, x -> x)",
       [](M& m) { return m.node(op::kOr, {m.range(0, 3), m.named(m.lambda([](auto x) { return x; }), "f")}); },
       "The function f must return a value of type boolean. Type provided: integer."},
      {"xor(range, (x, y) -> true)",
       [](M& m) { return m.node(op::kXor, {m.range(0, 3), m.lambda(2, [&m](const auto&) { return m.integer(1); })}); },
       "Operand 1 of e must be a function with exactly 1 argument but 2 provided."},
      {"not()", [](M& m) { return m.node(op::kNot, {}); }, "Exactly 1 operands are expected for e but 0 provided."},
      {"not(1.5)", [](M& m) { return m.node(op::kNot, {m.real(1.5)}); },
       "Operand 0 of e must be boolean. Type provided: double."},
      {"iif(2, 3, 4)", [](M& m) { return m.node(op::kIf, {m.integer(2), m.integer(3), m.integer(4)}); },
       "Operand 0 of e must be boolean. Type provided: integer."},
      {"iif(b, 1, range)", [](M& m) { return m.node(op::kIf, {m.boolDecision(), m.integer(1), m.range(0, 2)}); },
       "Operand 2 of e must be boolean. Type provided: interval."},
      {"eq(1, 2, 3)", [](M& m) { return m.node(op::kEq, {m.integer(1), m.integer(2), m.integer(3)}); },
       "Exactly 2 operands are expected for e but 3 provided."},
      {"eq(2, list)", [](M& m) { return m.node(op::kEq, {m.integer(2), m.list(3)}); },
       "Operand 1 of e must be boolean or integer. Type provided: ordered collection."},
      {"leq(range, range)", [](M& m) { return m.node(op::kLeq, {m.range(0, 5), m.range(5, 8)}); },
       "Operand 0 of e must be boolean or integer. Type provided: interval."},
  };
  // The name e passed here is the one the expected messages use for the faulty expression.
  expectTypeErrors(cases, "e");
}

TEST(LogicalOperatorsTest, PrintsInfixPrefixAndCallForms) {
  // A difference of two named expressions, used to show that a comparison binds less tightly than
  // a subtraction and needs no parentheses around it.
  const auto diff = [](M& m, const char* a, const char* b) { return m.node(op::kSub, {m.named(a), m.named(b)}); };
  // A comparison nested on the left prints bare, as in a < b == c, while one on the right keeps
  // its parentheses, as in a == (b == c). Calls such as or(x, y) and iif(c, a, b) are put in
  // parentheses when they are an operand of ! or -, but the arguments inside a call are not, as in
  // xor(x, a > b).
  const std::vector<PrintCase> cases = {
      {[&](M& m) { return m.node(op::kEq, {diff(m, "a", "b"), diff(m, "c", "d")}); }, "a - b == c - d"},
      {[](M& m) { return m.node(op::kEq, {m.node(op::kLt, {m.named("a"), m.named("b")}), m.named("c")}); },
       "a < b == c"},
      {[](M& m) { return m.node(op::kEq, {m.named("a"), m.node(op::kEq, {m.named("b"), m.named("c")})}); },
       "a == (b == c)"},
      {[](M& m) { return m.node(op::kGeq, {m.node(op::kLeq, {m.named("a"), m.named("b")}), m.named("c")}); },
       "a <= b >= c"},
      {[](M& m) { return m.node(op::kNot, {m.named("x")}); }, "!x"},
      {[](M& m) { return m.node(op::kNot, {m.node(op::kNot, {m.named("x")})}); }, "!!x"},
      {[](M& m) { return m.node(op::kNot, {m.node(op::kNeq, {m.named("x"), m.named("y")})}); }, "!(x != y)"},
      {[](M& m) { return m.node(op::kAnd, {m.named("x"), m.named("y")}); }, "and(x, y)"},
      {[](M& m) { return m.node(op::kNot, {m.node(op::kOr, {m.named("x"), m.named("y")})}); }, "!(or(x, y))"},
      {[](M& m) { return m.node(op::kSub, {m.node(op::kIf, {m.named("c"), m.named("a"), m.named("b")}), m.named("x")}); },
       "(iif(c, a, b)) - x"},
      {[](M& m) { return m.node(op::kXor, {m.named("x"), m.node(op::kGt, {m.named("a"), m.named("b")})}); },
       "xor(x, a > b)"},
  };
  expectPrints(cases, 20);
}

TEST(LogicalOperatorsTest, OperatorsAreFoundByNameAndCode) {
  // Pairs the name an operator is looked up by with its code; conditional choice goes by iif
  // although its code is kIf.
  const std::vector<std::pair<const char*, std::uint8_t>> operators = {
      {"eq", op::kEq},   {"neq", op::kNeq}, {"geq", op::kGeq}, {"leq", op::kLeq}, {"gt", op::kGt}, {"lt", op::kLt},
      {"iif", op::kIf},  {"not", op::kNot}, {"and", op::kAnd}, {"or", op::kOr},   {"xor", op::kXor},
  };
  expectOperatorsByName(operators);
}

}  // namespace
}  // namespace vorlan
