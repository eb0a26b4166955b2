/*
 * Checks that a type set while its owner's lambda scope is open is undone when that scope closes,
 * and that a type set with the owner's scope closed goes into the model and stays. The snapshot
 * tests share a fixture of four hand-marked expressions and open and close scopes in nested order.
 * The last test types a small real model from its operands upward.
 */
#include "model/BModelPropagator.h"

#include <gtest/gtest.h>

#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace b_model_propagator_test {

// A model whose expressions 0..3 are marked argument-dependent by hand:
// 0 and 1 owned by the outer lambda 10, 2 and 3 by the inner lambda 11.
class TypeSnapshotTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) m.createExpression(op::kBool);
    for (std::uint32_t e = 0; e < 4; ++e) {
      m.setFlags(e, exprflags::kArgumentDependent);
      // The owner in the slot decides which scope logs a change: 0 and 1 go to scope 10, 2 and 3
      // to scope 11, whichever scope is innermost.
      m.functionOf()[e] = FunctionSlot{e, e < 2 ? kOuter : kInner};
    }
    // Must be set before a test builds its snapshot, which takes its starting types from the
    // records.
    m.setType(1, ExprType::Double);  // a persistent default
  }
  static constexpr std::uint32_t kOuter = 10;
  static constexpr std::uint32_t kInner = 11;
  BModel m;
};

TEST_F(TypeSnapshotTest, SlotsStartFromTheRecords) {
  BIsolatedFunctionalAccessorSnapshot s(m);
  EXPECT_EQ(s.typeOf(0), ExprType::Untyped);
  EXPECT_EQ(s.typeOf(1), ExprType::Double);
}

TEST_F(TypeSnapshotTest, ChangesOutsideAnyScopeArePersistent) {
  BIsolatedFunctionalAccessorSnapshot s(m);
  s.setType(0, ExprType::Int);
  EXPECT_EQ(s.typeOf(0), ExprType::Int);
  EXPECT_EQ(m.type(0), ExprType::Int);
  EXPECT_EQ(s.logSize(), 0u);
}

TEST_F(TypeSnapshotTest, EqualTypeWritesNoLogEntry) {
  BIsolatedFunctionalAccessorSnapshot s(m);
  s.push(kOuter);
  s.setType(1, ExprType::Double);
  EXPECT_EQ(s.logSize(), 0u);
  s.pop();
}

TEST_F(TypeSnapshotTest, ChangesAreUndoneByTheOwnersScope) {
  BIsolatedFunctionalAccessorSnapshot s(m);
  s.push(kOuter);
  s.setType(2, ExprType::Bool);  // owner's scope not open: persistent default
  EXPECT_EQ(m.type(2), ExprType::Bool);
  s.push(kInner);
  s.setType(3, ExprType::Int);   // logged in the inner scope
  s.setType(0, ExprType::Int);   // logged in the outer scope, below the inner one
  EXPECT_EQ(s.depth(), 2u);
  s.pop();
  EXPECT_EQ(s.typeOf(3), ExprType::Untyped);
  EXPECT_EQ(s.typeOf(0), ExprType::Int);  // survives the inner scope
  s.pop();
  EXPECT_EQ(s.typeOf(0), ExprType::Untyped);
  EXPECT_EQ(s.typeOf(2), ExprType::Bool);
  EXPECT_EQ(m.type(0), ExprType::Untyped);  // logged changes never touch the record
  EXPECT_EQ(s.depth(), 0u);
}

TEST_F(TypeSnapshotTest, RepeatedChangesUndoToTheOldestType) {
  BIsolatedFunctionalAccessorSnapshot s(m);
  s.push(kOuter);
  s.setType(1, ExprType::Int);
  s.setType(1, ExprType::Bool);
  s.push(kInner);
  // Expression 1 belongs to the outer lambda, so closing the inner scope keeps Interval, and
  // closing the outer one goes back past Bool and Int to Double.
  s.setType(1, ExprType::Interval);
  s.pop();
  EXPECT_EQ(s.typeOf(1), ExprType::Interval);
  s.pop();
  EXPECT_EQ(s.typeOf(1), ExprType::Double);
}

TEST(BModelPropagatorTest, TypesLowIndicesFirstAndSharedOperandsOnce) {
  BModel m;
  const std::uint32_t x = m.createExpression(op::kInt);
  m.addOperand(x, m.intConstant(0));
  m.addOperand(x, m.intConstant(9));
  const std::uint32_t s = m.createExpression(op::kSum);
  m.addOperand(s, x);
  m.addOperand(s, x);
  const std::uint32_t d = m.createExpression(op::kDiv);
  m.addOperand(d, s);
  m.addOperand(d, x);
  BModelPropagator p(m);
  p.inferModel();
  EXPECT_EQ(m.type(x), ExprType::Int);
  EXPECT_EQ(m.type(s), ExprType::Int);
  // Division gives Double even when both operands are Int, while a sum of Int operands stays Int.
  EXPECT_EQ(m.type(d), ExprType::Double);
  EXPECT_TRUE(p.isIntegral(s));
  EXPECT_TRUE(p.isNumericScalar(d));
  EXPECT_FALSE(p.isArray(d));
}

}  // namespace
}  // namespace vorlan
