/*
 * Runs the float stock moves one at a time on small stocks whose terms each have their own
 * decision, and compares decision values and flows before and after. The moves draw at random, so
 * most tests loop over seeds with a new StockContext per seed; some demand success from every
 * seed, others at least one success. The rearrangement tests rely on distinctTerms, whose values
 * encode flow and term, so the result shows where a value came from. Decision values are read
 * while the change is still pending, whereas flow values need a commit first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/stock/StockLevelMoves.h"
#include "localsearch/moves/stock/StockMoveModel.h"
#include "localsearch/moves/stock/StockRearrangementMoves.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace stock_moves_test {

using testing_stock::Decision;
using testing_stock::Flow;
using testing_stock::Stock;
using testing_stock::StockContext;
using testing_stock::StockModel;

// One stock whose flow i is 1 * x_i, with the given values and bounds
// [lower, upper] at every step.
StockModel singleTermFlows(const std::vector<double>& values, double lower, double upper) {
  StockModel model;
  Stock stock;
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    // Decision bounds are far wider than the values used here, so the level bounds are what
    // matters.
    model.decisions.push_back({KernelDag::kFloatType, -100, 100, values[i]});
    // The innermost braces are one term, decision i with coefficient 1; around it come the flow's
    // list of terms and the flow itself.
    stock.flows.push_back({{{i, 1}}});
    stock.lower.push_back(lower);
    stock.upper.push_back(upper);
  }
  model.stocks.push_back(stock);
  return model;
}

// One stock of `nbFlows` flows of `nbTerms` terms each, every term its own
// decision; term k of flow i is x(nbTerms * i + k) with value
// 10 i + k + 1 and coefficient coefficients[k].
StockModel distinctTerms(std::uint32_t nbFlows, const std::vector<double>& coefficients) {
  StockModel model;
  Stock stock;
  const auto nbTerms = static_cast<std::uint32_t>(coefficients.size());
  for (std::uint32_t i = 0; i < nbFlows; ++i) {
    Flow flow;
    for (std::uint32_t k = 0; k < nbTerms; ++k) {
      // The index is read before the decision is pushed, so size() is the place the new decision
      // will get; in the other order the term would point one past it.
      flow.terms.push_back({static_cast<std::uint32_t>(model.decisions.size()), coefficients[k]});
      // With two terms per flow, term 1 of flow 3 is x7 = 30 + 1 + 1 = 32. Values are distinct and
      // never 0 for the one to three terms used here.
      model.decisions.push_back({KernelDag::kFloatType, -1000, 1000, 10.0 * i + k + 1});
    }
    stock.flows.push_back(flow);
    // Even with every decision at 1000 the stocks built here stay far inside these bounds, so no
    // level limits a move.
    stock.lower.push_back(-1e6);
    stock.upper.push_back(1e6);
  }
  model.stocks.push_back(stock);
  return model;
}

// Returns the names in pool order, so a comparison with a list also fixes the order in which the
// factory adds the moves.
std::vector<std::string> stockMoveNames(const StockModel& model) {
  StockContext context(model, 5);
  BParameters parameters{nullptr};
  parameters.registerParameters();
  BasicMoveFixedFields fields(context.kernel());
  MoveStructures structures(context.dag(), fields, context.random());
  Pool pool;
  const MoveFactory factory{parameters, pool, context.dag(), context.random(), structures};
  factory.addStockMoves(pool, context.structure());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
  return names;
}

TEST(StockMovesTest, FactoryAddsTheEighteenMovesForOneStockAndNoneWithout) {
  // One decision and no stock: the pool must stay empty.
  StockModel noStock;
  noStock.decisions.push_back({});
  EXPECT_TRUE(stockMoveNames(noStock).empty());
  const std::vector<std::string> expected = {
      "MoveStockMoveLeft",       "MoveStockMoveRight",         "MoveStockChange",
      "MoveStockConsChange",     "MoveStockConsMoveRight",     "MoveStockConsMoveLeft",
      "1-MoveStockZeroSumSwap",  "2-MoveStockZeroSumSwap",     "3-MoveStockZeroSumSwap",
      "2-MoveStockPath",         "10-MoveStockPath",           "MoveStockMirror",
      "MoveStockLeftShift",      "MoveStockRightShift",        "1-MoveStockConsecutiveSwap",
      "2-MoveStockConsecutiveSwap", "3-MoveStockConsecutiveSwap", "MoveStockConsTransfert"};
  EXPECT_EQ(stockMoveNames(singleTermFlows({0, 0, 0}, -10, 10)), expected);
}

// The level at a step is the running sum of the flows up to it: {0, 15, -5, 0, 0} gives levels 0,
// 15, 10, 10, 10, and only level 1 exceeds the upper bound 10.
struct TargetedCase {
  const char* label;
  std::vector<double> flows;
  bool canApply;  // else no seed applies it
};

class TargetedMoveRightTest : public ::testing::TestWithParam<TargetedCase> {};

// Bounds [-50, 10] at every step; targeting rate 100, so a violated stock
// is always targeted. Only levels above their upper bound, before the last
// two steps, are aimed at; then the amount moved is at most the excess.
// (The raising flow is searched from a random flow on and may not be found,
// so not every seed applies the move.)
TEST_P(TargetedMoveRightTest, AimsAtLevelsAboveTheirUpperBound) {
  const TargetedCase& c = GetParam();
  int nbApplied = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    StockContext context(singleTermFlows(c.flows, -50, 10), seed);
    // Each case must start violated, or the targeting rate would have nothing to act on.
    ASSERT_TRUE(context.dag().isViolatedNow(context.stock(0)));
    MoveFloatStockMoveRight move(1, 100, context.structure());
    const std::vector<double> before = context.decisionValues();
    const bool applied = move.apply(nullptr);
    // The stock move flag must be off again after apply, whether or not the move succeeded.
    EXPECT_FALSE(context.structure().stockMoveActive());
    if (!c.canApply) {
      EXPECT_FALSE(applied) << c.label << " seed " << seed;
    }
    const std::vector<double> after = context.decisionValues();
    // A refused move must leave no pending change at all; cases that can never apply pass through
    // this check too.
    if (!applied) {
      EXPECT_TRUE(context.dag().commitEngine().modifiedDecisions().empty()) << c.label;
      EXPECT_EQ(after, before) << c.label;
      continue;
    }
    ++nbApplied;
    double lowered = 0;
    double raised = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      // Every flow is 1 * x_i, so the change of a decision is also the change of its flow.
      const double change = after[i] - before[i];
      (change < 0 ? lowered : raised) += std::fabs(change);
    }
    EXPECT_GT(lowered, 0) << "seed " << seed;
    // In both cases that can apply, the level aimed at is 15 against a bound of 10, an excess of
    // 5.
    EXPECT_LE(lowered, 5 + 1e-9) << "seed " << seed;
    // What is taken from one side is added to the other, so the last level keeps its value.
    EXPECT_NEAR(raised, lowered, 1e-9) << "seed " << seed;
    context.dag().rollback();
  }
  if (c.canApply) {
    EXPECT_GT(nbApplied, 0) << c.label;
  }
}

// The first case has every level at -60, below -50 and never above 10. In the second only the last
// level is too high, and the last two steps are not aimed at. In the fourth the levels are 15, 10,
// 10 and so on, and a level equal to its bound does not count as above.
INSTANTIATE_TEST_SUITE_P(Cases, TargetedMoveRightTest,
                         ::testing::Values(TargetedCase{"only a level below its lower bound", {-60, 0, 0, 0, 0}, false},
                                           TargetedCase{"only the last level above", {0, 0, 0, 0, 15}, false},
                                           TargetedCase{"level 1 above by 5", {0, 15, -5, 0, 0}, true},
                                           TargetedCase{"level 0 above by 5", {15, -5, 0, 0, 0, 0}, true}));

TEST(StockMovesTest, ConsecutiveChangeLeavesBothDecisionsAtOneValue) {
  int applied = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    // The levels are 1, 3, 0 and 4, well within the bounds, so this move is tried on a stock that
    // is not violated.
    StockContext context(singleTermFlows({1, 2, -3, 4}, -20, 20), seed);
    MoveFloatStockConsecutiveChange move(1, context.structure());
    if (!move.apply(nullptr)) {
      context.dag().rollback();
      continue;
    }
    ++applied;
    // This is a reference into the commit engine, so its entries are read before the rollback
    // below.
    const std::vector<NodeIndex>& modified = context.dag().commitEngine().modifiedDecisions();
    ASSERT_EQ(modified.size(), 2u) << "seed " << seed;
    EXPECT_EQ(context.dag().tValue(modified[0]), context.dag().tValue(modified[1])) << "seed " << seed;
    context.dag().rollback();
  }
  EXPECT_GT(applied, 0);
}

// Mirror reverses flows i to j. LeftShift gives each flow the values of the next one and the last
// those of the first; RightShift goes the other way round.
enum class Rearrangement { Mirror, LeftShift, RightShift };

// Both i and j belong to the range moved, and source needs seven entries, one for each flow of the
// model in the test.
struct RearrangementCase {
  const char* label;
  Rearrangement move;
  std::uint32_t i;
  std::uint32_t j;
  // Flow p ends with the old term values of flow source[p].
  std::vector<std::uint32_t> source;
};

class RearrangementTest : public ::testing::TestWithParam<RearrangementCase> {};

TEST_P(RearrangementTest, FlowsTakeTheTermValuesOfTheirSource) {
  const RearrangementCase& c = GetParam();
  StockContext context(distinctTerms(7, {1, 2}), 3);
  const std::vector<double> before = context.decisionValues();
  bool applied = false;
  // The moves are called with fixed i and j instead of through apply, so nothing is left to
  // chance. Each move object is a temporary, but its change stays in the context.
  switch (c.move) {
    case Rearrangement::Mirror:
      applied = MoveFloatStockMirror(1, context.structure()).mirror(context.stock(0), c.i, c.j);
      break;
    case Rearrangement::LeftShift:
      applied = MoveFloatStockLeftShift(1, context.structure()).shift(context.stock(0), c.i, c.j);
      break;
    case Rearrangement::RightShift:
      applied = MoveFloatStockRightShift(1, context.structure()).shift(context.stock(0), c.i, c.j);
      break;
  }
  EXPECT_TRUE(applied) << c.label;
  const std::vector<double> after = context.decisionValues();
  for (std::uint32_t p = 0; p < 7; ++p) {
    for (std::uint32_t k = 0; k < 2; ++k) {
      // Terms keep their position within the flow. For mirror 2..5, flow 2 takes from flow 5:
      // after[4] is before[10] = 51 and after[5] is before[11] = 52.
      EXPECT_EQ(after[2 * p + k], before[2 * c.source[p] + k]) << c.label << ": flow " << p << " term " << k;
    }
  }
}

// The ranges include a whole stock of odd length, where the middle flow 3 keeps its values, and a
// pair at the end, where a shift is a plain exchange.
INSTANTIATE_TEST_SUITE_P(
    Cases, RearrangementTest,
    ::testing::Values(RearrangementCase{"mirror 2..5", Rearrangement::Mirror, 2, 5, {0, 1, 5, 4, 3, 2, 6}},
                      RearrangementCase{"mirror 0..6", Rearrangement::Mirror, 0, 6, {6, 5, 4, 3, 2, 1, 0}},
                      RearrangementCase{"left shift 1..3", Rearrangement::LeftShift, 1, 3, {0, 2, 3, 1, 4, 5, 6}},
                      RearrangementCase{"right shift 1..3", Rearrangement::RightShift, 1, 3, {0, 3, 1, 2, 4, 5, 6}},
                      RearrangementCase{"right shift 5..6", Rearrangement::RightShift, 5, 6, {0, 1, 2, 3, 4, 6, 5}}));

// Blocks of two flows are exchanged whole and never overlap: flows a, a + 1
// take the values of b, b + 1 and back, with b at least a + 2.
TEST(StockMovesTest, ConsecutiveSwapOfTwoExchangesDisjointBlocks) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    StockContext context(distinctTerms(6, {1}), seed);
    MoveFloatStockConsecutiveSwap move(1, 2, context.structure());
    // Six flows always have room for two separate blocks of two, so every seed must succeed.
    ASSERT_TRUE(move.apply(nullptr)) << "seed " << seed;
    std::vector<std::uint32_t> moved;
    std::vector<std::uint32_t> source;
    const std::vector<double> after = context.decisionValues();
    for (std::uint32_t p = 0; p < 6; ++p) {
      // Flow p started at 10 p + 1, so the value tells its source: 31 gives (31 - 1) / 10 = 3.
      const auto from = static_cast<std::uint32_t>(std::lround((after[p] - 1) / 10));
      source.push_back(from);
      if (from != p) moved.push_back(p);
    }
    // The flows were gathered in rising order, so moved[0] starts the first block and moved[2] the
    // second. Exchanging 1, 2 with 4, 5 gives source {0, 4, 5, 3, 1, 2} and moved {1, 2, 4, 5}.
    // The count is asserted because the next lines index into the list.
    ASSERT_EQ(moved.size(), 4u) << "seed " << seed;
    const std::uint32_t a = moved[0];
    const std::uint32_t b = moved[2];
    EXPECT_EQ(moved[1], a + 1) << "seed " << seed;
    EXPECT_EQ(moved[3], b + 1) << "seed " << seed;
    EXPECT_GE(b, a + 2) << "seed " << seed;
    EXPECT_EQ(source[a], b) << "seed " << seed;
    EXPECT_EQ(source[a + 1], b + 1) << "seed " << seed;
    EXPECT_EQ(source[b], a) << "seed " << seed;
  }
}

class ZeroSumSwapTest : public ::testing::TestWithParam<std::uint32_t> {};

// Every flow keeps its value and exactly one term of each of the k flows
// it touches becomes 0 (no term is 0 before).
TEST_P(ZeroSumSwapTest, KeepsEveryFlowAndZeroesOneTermPerTouchedFlow) {
  const std::uint32_t k = GetParam();
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    StockContext context(distinctTerms(4, {1, -2, 0.5}), seed);
    MoveFloatStockZeroSumSwap move(1, k, context.structure());
    std::vector<double> flowsBefore;
    // Flow 0 is 1 * 1 - 2 * 2 + 0.5 * 3 = -1.5. If its first term drops to 0, the others must make
    // up for the 1 that is lost, for instance with x1 going from 2 to 1.5.
    for (std::size_t i = 0; i < 4; ++i) flowsBefore.push_back(context.dag().value(context.flow(0, i)));
    ASSERT_TRUE(move.apply(nullptr)) << "seed " << seed;
    // value() gives committed values, so without this commit the flows would look unchanged
    // whatever the move did.
    context.dag().commit();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(context.dag().value(context.flow(0, i)), flowsBefore[i], 1e-9) << "seed " << seed << " flow " << i;
    }
    const std::vector<double> after = context.decisionValues();
    // The comparison with 0 is exact: a zeroed term must be 0 itself, not a small remainder.
    EXPECT_EQ(std::count(after.begin(), after.end(), 0.0), static_cast<std::ptrdiff_t>(k)) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZeroSumSwapTest, ::testing::Values(1u, 2u, 3u));

// pathLength is the number of path nodes expected after apply, whether the move was accepted or
// refused.
struct PathCase {
  const char* label;
  std::uint32_t nbFlows;
  std::vector<double> coefficients;
  std::size_t pathLength;
};

class PathTest : public ::testing::TestWithParam<PathCase> {};

// Paths of fewer than three nodes are refused without a change; a path of
// three moves one flow and leaves the compensating flow as it was.
TEST_P(PathTest, ShortPathsAreRefusedUnchanged) {
  const PathCase& c = GetParam();
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    StockContext context(distinctTerms(c.nbFlows, c.coefficients), seed);
    MoveFloatStockPath move(1, 10, context.structure());
    const std::vector<double> before = context.decisionValues();
    const bool applied = move.apply(nullptr);
    ASSERT_EQ(context.structure().pathNodes().size(), c.pathLength) << c.label << " seed " << seed;
    ASSERT_EQ(applied, c.pathLength > 2) << c.label << " seed " << seed;
    if (!applied) {
      EXPECT_TRUE(context.dag().commitEngine().modifiedDecisions().empty()) << c.label;
      EXPECT_EQ(context.decisionValues(), before) << c.label;
      continue;
    }
    // Although apply has already run, value() still gives the committed flows until the commit
    // below, so these are the old values.
    std::vector<double> flowsBefore;
    for (std::size_t i = 0; i < c.nbFlows; ++i) flowsBefore.push_back(context.dag().value(context.flow(0, i)));
    context.dag().commit();
    int unchanged = 0;
    for (std::size_t i = 0; i < c.nbFlows; ++i) {
      unchanged += std::fabs(context.dag().value(context.flow(0, i)) - flowsBefore[i]) < 1e-9 ? 1 : 0;
    }
    // Only the case with two flows of two terms gets here: one flow has moved and the other has
    // its old value within 1e-9.
    EXPECT_EQ(unchanged, 1) << c.label << " seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathTest,
                         ::testing::Values(PathCase{"one flow", 1, {1, 1}, 1},
                                           PathCase{"two flows of one term", 2, {1}, 2},
                                           PathCase{"two flows of two terms", 2, {1, 2}, 3}));

}  // namespace stock_moves_test
}  // namespace vorlan
