/*
 * Checks StockMoveStructure on two small kernels built by hand: a wide boolean sum for the
 * starting state, and a float model of nested sums with one product for targetValue and
 * applyValue. The fixture commits a set of decision values; the tests then ask for a node value
 * and look at the decision, sensitivity and range that come back. The walk may choose a different
 * term from call to call, so several tests repeat the question 32 times and judge the answers
 * together.
 */
#include "localsearch/moves/stock/StockMoveStructure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace stock_move_structure_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;

// 33 booleans and their sum as the objective: 34 nodes over two words.
KernelSpec wideModel() {
  KernelSpec spec;
  std::vector<NodeIndex> all;
  for (NodeIndex i = 0; i < 33; ++i) {
    spec.rows.push_back({kind::kBoolean, KernelDag::kBooleanType, 0, 1});
    all.push_back(i);
  }
  // Rows are numbered by position, so after the booleans 0 to 32 this sum is node 33, the index
  // used as the objective.
  spec.rows.push_back({kind::kSum, KernelDag::kIntegerType, 0, 33, all});
  spec.objectives = {33};
  spec.directions = {1};
  spec.nbPriorities = 1;
  return spec;
}

TEST(StockMoveStructureTest, StartsWithClearMarksAndNoCurrentStock) {
  const KernelDag kernel = buildKernel(wideModel());
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(3);
  TargetingManager targeting(dag, random);
  const TargetingIndex targetingIndex(kernel);
  const StockSumIndex index(kernel, targetingIndex);
  const StockMoveStructure structure(dag, index, targeting, random);
  // Addresses are compared: the structure must refer to the caller's own objects, which therefore
  // have to outlive it.
  EXPECT_EQ(&structure.dag(), &dag);
  EXPECT_EQ(&structure.index(), &index);
  EXPECT_EQ(&structure.targeting(), &targeting);
  EXPECT_EQ(&structure.random(), &random);
  // One bit per node: 34 bits do not fit in one 32-bit word, hence the two zero words.
  EXPECT_EQ(structure.marks().bitCount, 34u);
  EXPECT_EQ(structure.marks().words, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(structure.currentStock(), -1);
}

// Flows over a shortcut and over nested sums:
//   n5 = 3 x0 - 2 x1, f6 = 2 n5, p4 = b2 * y3 (a shortcut), g7 = 4 p4.
constexpr NodeIndex kX0 = 0, kX1 = 1, kB2 = 2, kY3 = 3, kP4 = 4, kN5 = 5, kF6 = 6, kG7 = 7;

KernelSpec flowModel() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::uint8_t kFloat = KernelDag::kFloatType;
  KernelSpec spec;
  // The order must match the constants kX0 to kG7, since a row's position is its node index; the
  // last row, node 8, is the objective.
  spec.rows = {
      {kind::kFloat, kFloat, 0, 10},
      {kind::kFloat, kFloat, 0, 10},
      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
      {kind::kFloat, kFloat, 0, 10},
      {kind::kProduct, kFloat, 0, 10, {kB2, kY3}, {}, 1},
      {kind::kScalarSum, kFloat, -kInf, kInf, {kX0, kX1}, {3, -2}},
      {kind::kScalarSum, kFloat, -kInf, kInf, {kN5}, {2}},
      {kind::kScalarSum, kFloat, -kInf, kInf, {kP4}, {4}},
      {kind::kSum, kFloat, -kInf, kInf, {kX0, kX1, kY3}},
  };
  spec.objectives = {8};
  spec.directions = {0};
  spec.nbPriorities = 1;
  return spec;
}

// Carries changes for the tests, which call its setValue or hand it to applyValue; its own apply
// does nothing.
class FlowMove final : public Move {
public:
  FlowMove(Dag* dag, RandomGenerator* random) : Move(1, dag, random, false) { name_ = "FlowTest"; }
  bool apply(HeuristicPulsar*) override { return false; }
};

class StockTargetingTest : public ::testing::Test {
protected:
  StockTargetingTest() {
    dag_.setScalarValue(kX0, 2);
    dag_.setScalarValue(kX1, 5);
    dag_.setScalarValue(kB2, 1);
    dag_.setScalarValue(kY3, 3);
    // From here n5 = 3 * 2 - 2 * 5 = -4, f6 = -8, p4 = 1 * 3 = 3 and g7 = 12, and a rollback comes
    // back to these values.
    dag_.commit();
  }

  // Members are built in the order declared and later ones take earlier ones as arguments, so this
  // order must stay.
  KernelDag kernel_ = buildKernel(flowModel());
  Dag dag_{kernel_, nullptr, DagSettings{}};
  RandomGenerator random_{11};
  const TargetingIndex targetingIndex_{kernel_};
  TargetingManager targeting_{dag_, random_, &targetingIndex_};
  const StockSumIndex index_{kernel_, targetingIndex_};
  StockMoveStructure structure_{dag_, index_, targeting_, random_};
  FlowMove move_{&dag_, &random_};
};

// f6 = 2 (3 x0 - 2 x1) = -8 asked for 4: x0 must rise by 2 (sensitivity 6)
// or x1 fall by 3 (sensitivity -4).
TEST_F(StockTargetingTest, NestedSumsReportTheProductOfTheirCoefficients) {
  std::set<NodeIndex> seen;
  for (int run = 0; run < 32; ++run) {
    StockTarget t;
    ASSERT_TRUE(structure_.targetValue(kF6, 4, t));
    seen.insert(t.decision);
    if (t.decision == kX0) {
      // Coefficients multiply along the walk, 2 * 3 = 6, and the gap of 12 divided by 6 lifts x0
      // from 2 to 4.
      EXPECT_EQ(t.sensitivity, 6);
      EXPECT_DOUBLE_EQ(t.low, 4);
      EXPECT_DOUBLE_EQ(t.high, 4);
    } else {
      ASSERT_EQ(t.decision, kX1);
      // Here 2 * -2 = -4, and 12 / -4 takes x1 from 5 to 2.
      EXPECT_EQ(t.sensitivity, -4);
      EXPECT_DOUBLE_EQ(t.low, 2);
      EXPECT_DOUBLE_EQ(t.high, 2);
    }
  }
  EXPECT_EQ(seen, (std::set<NodeIndex>{kX0, kX1}));
}

TEST_F(StockTargetingTest, ADecisionTheMoveAlreadyChangedIsNotReported) {
  move_.setValue(kX0, 7);
  int found = 0;
  for (int run = 0; run < 32; ++run) {
    StockTarget t;
    // A single run may find nothing, so only the count after the loop demands an answer.
    if (!structure_.targetValue(kN5, 2, t)) continue;
    ++found;
    EXPECT_EQ(t.decision, kX1);
  }
  EXPECT_GT(found, 0);
  StockTarget t;
  // A target that is not a number must be refused.
  EXPECT_FALSE(structure_.targetValue(kN5, std::numeric_limits<double>::quiet_NaN(), t));
}

// g7 = 4 p4 = 12 asked for 20: p4 should become 5.
TEST_F(StockTargetingTest, TheStockMoveFlagStopsTheWalkAtShortcutsAndApplyValueSetsTheirChildren) {
  {
    // The flag lasts as long as this block; the checks after it show that its end switches both
    // settings off again.
    StockMoveFlag flag(structure_);
    EXPECT_TRUE(structure_.stockMoveActive());
    EXPECT_TRUE(targeting_.context().shortcutsEnabled);
    StockTarget t;
    ASSERT_TRUE(structure_.targetValue(kG7, 20, t));
    EXPECT_EQ(t.decision, kP4);
    EXPECT_EQ(t.sensitivity, 4);
    EXPECT_DOUBLE_EQ(t.low, 5);
    EXPECT_DOUBLE_EQ(t.high, 5);
    // The product is reached through its float factor: b2 stays 1 and y3 becomes 5.
    EXPECT_TRUE(structure_.applyValue(move_, kP4, 5));
    EXPECT_EQ(dag_.tValue(kY3), 5);
    EXPECT_EQ(dag_.tValue(kB2), 1);
  }
  EXPECT_FALSE(structure_.stockMoveActive());
  EXPECT_FALSE(targeting_.context().shortcutsEnabled);
  // Puts y3 back to 3, so that g7 is 12 again for the second half.
  dag_.rollback();
  // Without the flag the walk goes through the product: the boolean factor
  // is already 1, so only y3 can answer.
  int found = 0;
  for (int run = 0; run < 32; ++run) {
    StockTarget t;
    if (!structure_.targetValue(kG7, 20, t)) continue;
    ++found;
    EXPECT_EQ(t.decision, kY3);
    // The sensitivity is the coefficient 4 times the other factor, b2 = 1.
    EXPECT_EQ(t.sensitivity, 4);
    EXPECT_DOUBLE_EQ(t.low, 5);
  }
  EXPECT_GT(found, 0);
}

TEST_F(StockTargetingTest, ApplyValueLeavesNodesThatAreNeitherDecisionsNorShortcutsAlone) {
  EXPECT_FALSE(structure_.applyValue(move_, kN5, 3));
  EXPECT_EQ(dag_.tValue(kN5), -4);
  EXPECT_TRUE(structure_.applyValue(move_, kX1, 4));
  // A change of 1e-7 is reported as false and still written, so the result does not tell whether
  // the value was stored.
  EXPECT_FALSE(structure_.applyValue(move_, kX1, 4.0000001));
  EXPECT_EQ(dag_.tValue(kX1), 4.0000001);
}

}  // namespace stock_move_structure_test
}  // namespace vorlan
