#include "model/Operator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace {

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const BuilderError& e) {
    return e.what();
  }
  return "(no BuilderError)";
}

std::uint32_t intDecision(BModel& m, std::int64_t lo, std::int64_t hi) {
  const std::uint32_t x = m.createExpression(op::kInt);
  m.addOperand(x, m.intConstant(lo));
  m.addOperand(x, m.intConstant(hi));
  return x;
}

std::uint32_t make(BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = m.createExpression(code);
  for (std::uint32_t x : operands) m.addOperand(e, x);
  return e;
}

TEST(OperatorTest, RegistryHoldsEveryCodeButFifty) {
  EXPECT_EQ(registeredOperatorCount(), 65u);
  for (std::int32_t code : {50, -1, 66, 255}) {
    EXPECT_EQ(messageOf([&] { operatorDescriptor(code); }),
              "The operator " + std::to_string(code) + " is not recognized");
  }
  for (std::int32_t code = 0; code <= 65; ++code) {
    if (code == 50) continue;
    const Operator& d = operatorDescriptor(code);
    EXPECT_EQ(d.code, code);
    EXPECT_EQ(operatorByName(d.name), &d);
  }
  EXPECT_EQ(operatorByName("nope"), nullptr);
  EXPECT_EQ(operatorName(op::kEq), "eq");
}

TEST(OperatorTest, SummaryFieldsCoverEveryRule) {
  EXPECT_EQ(operatorMaxOperands(op::kSum), kUnbounded);
  EXPECT_EQ(operatorDescriptor(op::kSum).minOperands, 0u);
  EXPECT_EQ(operatorMaxOperands(op::kSub), 2u);
  EXPECT_EQ(operatorDescriptor(op::kMax).minOperands, 1u);
  EXPECT_TRUE(operandAcceptsResultOf(op::kSum, 0, op::kEq));
  EXPECT_FALSE(operandAcceptsResultOf(op::kSqrt, 0, op::kList));
  EXPECT_TRUE(operatorDescriptor(op::kInt).isDecision);
  EXPECT_TRUE(operatorDescriptor(op::kConstArray).hasData);
  EXPECT_EQ(operatorOperandTypes(op::kSum, 7), operatorOperandTypes(op::kSum, 2));
}

TEST(OperatorTest, RuleSelectionPrefersTheFirstFullMatch) {
  BModel m;
  const std::uint32_t x = intDecision(m, 0, 5);
  const std::uint32_t y = m.createExpression(op::kFloat);
  m.addOperand(y, m.intConstant(0));
  m.addOperand(y, m.intConstant(1));
  const std::uint32_t eq = make(m, op::kEq, {x, y});
  BModelPropagator p(m);
  p.inferType(eq);
  const Operator& d = operatorDescriptor(op::kEq);
  EXPECT_EQ(countMismatches(d.rules[0], p, eq), 1u);
  const RuleChoice choice = selectRule(d.rules, p, eq);
  EXPECT_TRUE(choice.fullMatch);
  EXPECT_EQ(choice.rule, &d.rules[1]);
  EXPECT_EQ(p.typeOf(eq), ExprType::Bool);
}

TEST(OperatorTest, OperandErrors) {
  BModel m;
  const std::uint32_t x = intDecision(m, 0, 5);
  const std::uint32_t l = make(m, op::kList, {m.intConstant(4)});
  struct Case {
    std::uint8_t code;
    std::vector<std::uint32_t> operands;
    std::string message;
  };
  const std::vector<Case> cases = {
      {op::kEq, {x, l}, "Operand 1 of eq#% must be boolean or integer. Type provided: ordered collection."},
      {op::kSub, {x, x, x}, "Exactly 2 operands are expected for sub#% but 3 provided."},
      {op::kMax, {}, "Number of operands is too small for max#%: at least 1 operands are expected but 0 provided."},
  };
  for (const Case& c : cases) {
    const std::uint32_t e = m.createExpression(c.code);
    for (std::uint32_t o : c.operands) m.addOperand(e, o);
    std::string expected = c.message;
    expected.replace(expected.find('%'), 1, std::to_string(e));
    BModelPropagator p(m);
    EXPECT_EQ(messageOf([&] { p.inferType(e); }), expected);
  }
}

TEST(OperatorTest, PrintingBudgets) {
  BModel m;
  const std::uint32_t a = m.createExpression(op::kBool);
  const std::uint32_t b = m.createExpression(op::kBool);
  const std::uint32_t c = m.createExpression(op::kBool);
  const std::uint32_t s = make(m, op::kSum, {a, b, c});
  EXPECT_EQ(m.expressionToString(s, 0), "sum#3");
  EXPECT_EQ(m.expressionToString(s, 4), "sum(bool#0(), bool#1(), bool#2())");
  m.setName(b, "b");
  EXPECT_EQ(m.expressionToString(s, 4), "sum(bool#0(), b, bool#2())");
  m.setName(s, "total");
  EXPECT_EQ(m.expressionToString(s, 0), "total");
}

}  // namespace
}  // namespace vorlan
