/*
 * Checks the operator registry, the choice of an operand rule, the messages for wrong operands and
 * the printing of expressions. The first two tests read the registry alone, while the others build
 * small models with ModelBuilder. Where types matter, a BModelPropagator infers them over such a
 * model, and the test looks at the rule chosen or at the message raised.
 */
#include "model/Operator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/ModelTestSupport.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace operator_test {

TEST(OperatorTest, RegistryHoldsEveryCodeButFifty) {
  EXPECT_EQ(registeredOperatorCount(), 65u);
  // 50 is the gap in the codes, -1 and 66 lie just outside them, and 255 is the largest value an
  // 8-bit code can hold.
  for (std::int32_t code : {50, -1, 66, 255}) {
    EXPECT_EQ(messageOf([&] { operatorDescriptor(code); }),
              "The operator " + std::to_string(code) + " is not recognized");
  }
  for (std::int32_t code = 0; code <= 65; ++code) {
    if (code == 50) continue;
    const Operator& d = operatorDescriptor(code);
    EXPECT_EQ(d.code, code);
    // Compares addresses, so the lookup has to return the registered object itself. Two codes
    // sharing a name would fail here.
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
  // The operand count of sum has no limit, so positions 2 and 7 must fall under the same rule.
  EXPECT_EQ(operatorOperandTypes(op::kSum, 7), operatorOperandTypes(op::kSum, 2));
}

TEST(OperatorTest, RuleSelectionPrefersTheFirstFullMatch) {
  ModelBuilder t;
  const std::uint32_t x = t.intDecision(0, 5);
  const std::uint32_t y = t.node(op::kFloat, {t.integer(0), t.integer(1)});
  const std::uint32_t eq = t.node(op::kEq, {x, y});
  BModelPropagator p(t.model);
  p.inferType(eq);
  const Operator& d = operatorDescriptor(op::kEq);
  // The float operand y breaks the first rule in one place, so the selection has to move on to
  // rules[1], which fits both operands.
  EXPECT_EQ(countMismatches(d.rules[0], p, eq), 1u);
  const OperandRuleChoice choice = selectRule(d.rules, p, eq);
  EXPECT_TRUE(choice.fullMatch);
  EXPECT_EQ(choice.rule, &d.rules[1]);
  EXPECT_EQ(p.typeOf(eq), ExprType::Bool);
}

TEST(OperatorTest, OperandErrors) {
  ModelBuilder t;
  BModel& m = t.model;
  const std::uint32_t x = t.intDecision(0, 5);
  const std::uint32_t l = t.list(4);
  struct Case {
    std::uint8_t code;
    std::vector<std::uint32_t> operands;
    std::string message;
  };
  // Operands are counted from 0 in the messages: l is the second operand of eq and is reported as
  // "Operand 1".
  const std::vector<Case> cases = {
      {op::kEq, {x, l}, "Operand 1 of eq#% must be boolean or integer. Type provided: ordered collection."},
      {op::kSub, {x, x, x}, "Exactly 2 operands are expected for sub#% but 3 provided."},
      {op::kMax, {}, "Number of operands is too small for max#%: at least 1 operands are expected but 0 provided."},
  };
  for (const Case& c : cases) {
    const std::uint32_t e = m.createExpression(c.code);
    for (std::uint32_t o : c.operands) m.addOperand(e, o);
    BModelPropagator p(m);
    EXPECT_EQ(messageOf([&] { p.inferType(e); }), withIndices(c.message, e));
  }
}

TEST(OperatorTest, PrintingBudgets) {
  ModelBuilder t;
  BModel& m = t.model;
  const std::uint32_t a = t.boolDecision();
  const std::uint32_t b = t.boolDecision();
  const std::uint32_t c = t.boolDecision();
  const std::uint32_t s = t.node(op::kSum, {a, b, c});
  // A budget of 0 leaves just the name and index. The three decisions took indices 0 to 2, so the
  // sum is number 3.
  EXPECT_EQ(m.expressionToString(s, 0), "sum#3");
  EXPECT_EQ(m.expressionToString(s, 4), "sum(bool#0(), bool#1(), bool#2())");
  m.setName(b, "b");
  EXPECT_EQ(m.expressionToString(s, 4), "sum(bool#0(), b, bool#2())");
  // A name given to an expression replaces its whole printed form, whatever the budget.
  m.setName(s, "total");
  EXPECT_EQ(m.expressionToString(s, 0), "total");
}

}  // namespace
}  // namespace vorlan
