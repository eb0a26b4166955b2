#include "localsearch/moves/float/FloatMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/float/FloatSumDirection.h"

namespace vorlan {
namespace float_moves_test {

using namespace testing_floatmodels;

std::vector<ModelRow> twoFloatsInASum() {
  std::vector<ModelRow> rows(2, ModelRow{kind::kFloat, kFloatType, 0, 10});
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 1}});
  return rows;
}

TEST(FloatMovesTest, NamesAndBonuses) {
  MoveContext c(twoFloatsInASum(), {{2, 0}}, 1, 1);
  BasicMoveStructure& s = c.structure();
  TargetingManager& t = c.targeting();
  FloatSumDirection direction(s, t);
  struct Case {
    std::unique_ptr<Move> move;
    const char* name;
    double bonus;
  };
  Case cases[] = {
      {std::make_unique<MoveFloatSimpleKFlip>(1, 10, 100, s, t, 1.0), "1-1-FloatSimpleFlip", 4.0},
      {std::make_unique<MoveFloatSimpleKFlip>(2, 1, 0, s, t, 1.0), "2-1-FloatSimpleFlip", 2.0},
      {std::make_unique<MoveFloatSimpleKFlip>(3, 1, 0, s, t, 1.0), "3-1-FloatSimpleFlip", 1.0},
      {std::make_unique<MoveFloatSimpleKFlip>(1, 1, 0, s, t, 0.1), "1-0.1-FloatSimpleFlip", 1.0},
      {std::make_unique<MoveFloatSimpleKFlip>(2, 1, 0, s, t, 0.0001), "2-0.0001-FloatSimpleFlip", 1.0},
      {std::make_unique<MoveFloatNormalKFlip>(1, 1, 0, s, t, 1.0), "1-1-FloatNormalFlip", 4.0},
      {std::make_unique<MoveFloatNormalKFlip>(1, 2, 0, s, t, 1.0), "2-1-FloatNormalFlip", 2.0},
      {std::make_unique<MoveFloatNormalKFlip>(1, 1, 0, s, t, 0.0001), "1-0.0001-FloatNormalFlip", 1.0},
      {std::make_unique<MoveFloatBalance>(10, s, t), "FloatBalance", 4.0},
      {std::make_unique<MoveFloatMortage>(direction, 10, false), "MoveFloatMortage", 1.0},
      {std::make_unique<MoveFloatClique>(direction, 10, true), "MoveFloatClique", 1.0},
      {std::make_unique<MoveFloatIncreaseInSum>(10, s, t), "FloatIncreaseInSum", 1.0},
  };
  for (const Case& x : cases) {
    EXPECT_EQ(x.move->name(), x.name);
    EXPECT_EQ(x.move->bonus(), x.bonus) << x.name;
    EXPECT_TRUE(x.move->isAmplifiable()) << x.name;
  }
}

// The fixture's models commit their starting values, and a feasible model
// is feasible in the engine too.
TEST(FloatMovesTest, FixtureModelsCommitTheirStart) {
  RandomGenerator g(5);
  for (std::uint32_t trial = 0; trial < 50; ++trial) {
    FloatModelContext f(randomFloatModel(g), trial);
    SCOPED_TRACE(f.dump());
    for (const auto& [d, v] : f.model().start) EXPECT_EQ(f.dag().value(d), v);
    EXPECT_TRUE(f.dag().isFeasible());
    EXPECT_EQ(f.checkFromScratch(), "");
  }
}


// The tentative values of the listed nodes, then a rollback.
std::vector<double> tentativeThenRollBack(MoveContext& c, const std::vector<NodeIndex>& nodes) {
  std::vector<double> values;
  for (const NodeIndex d : nodes) values.push_back(c.dag().tValue(d));
  c.dag().rollback();
  return values;
}

struct Spread {
  double min = kInf;
  double max = -kInf;
  double mean = 0;
  double deviation = 0;
};

Spread spreadOf(const std::vector<double>& xs, double centre) {
  Spread s;
  double squares = 0;
  for (const double x : xs) {
    s.min = std::min(s.min, x);
    s.max = std::max(s.max, x);
    s.mean += x;
    squares += (x - centre) * (x - centre);
  }
  s.mean /= static_cast<double>(xs.size());
  s.deviation = std::sqrt(squares / static_cast<double>(xs.size()));
  return s;
}

// One float decision x0 redrawn by the simple flip of relative size x from
// its committed value: with x = 1 anywhere in its bounds, with x = 0.1
// within a tenth of its width on each side, and with an infinite width a
// normal step of deviation 1.
TEST(FloatMovesTest, SimpleFlipWindows) {
  struct Case {
    const char* what;
    double lo, hi, start, x;
    double minAtMost, maxAtLeast;  // the draws reach this far
    double floor, ceiling;         // and never further
  };
  const Case cases[] = {
      {"whole width", 0, 10, 5, 1.0, 0.2, 9.8, 0, 10},
      {"a tenth", 0, 10, 5, 0.1, 4.05, 5.95, 4, 6},
      {"a tenth near the bound", 0, 10, 0.5, 0.1, 0.05, 1.45, 0, 1.5},
      {"infinite width", -kInf, kInf, 0, 0.1, -2, 2, -kInf, kInf},
      {"half infinite", 0, kInf, 0.5, 0.1, 0, 2, 0, kInf},
  };
  for (const Case& c : cases) {
    std::vector<ModelRow> rows{{kind::kFloat, kFloatType, c.lo, c.hi}, {kind::kBoolean, kBoolType, 0, 1}};
    rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 1}});
    MoveContext context(rows, {{2, 0}}, 1, 3);
    context.commitValues({{0, c.start}});
    MoveFloatSimpleKFlip move(2, 1, 0, context.structure(), context.targeting(), c.x);
    std::vector<double> draws;
    for (int attempt = 0; attempt < 2000; ++attempt) {
      ASSERT_TRUE(move.apply(nullptr)) << c.what;
      draws.push_back(tentativeThenRollBack(context, {0})[0]);
    }
    const Spread s = spreadOf(draws, c.start);
    EXPECT_LE(s.min, c.minAtMost) << c.what;
    EXPECT_GE(s.max, c.maxAtLeast) << c.what;
    EXPECT_GE(s.min, c.floor) << c.what;
    EXPECT_LE(s.max, c.ceiling) << c.what;
    if (std::isinf(c.hi - c.lo) && std::isinf(c.lo)) {
      EXPECT_NEAR(s.deviation, 1.0, 0.1) << c.what;
    }
  }
}

// The normal flip's step has deviation x (u - l) / 4 and never leaves the
// bounds.
TEST(FloatMovesTest, NormalFlipDeviationAndBounds) {
  struct Case {
    double lo, hi, start, x, deviation;
  };
  const Case cases[] = {{0, 100, 50, 0.1, 2.5}, {0, 100, 50, 0.01, 0.25}, {-10, 10, 0, 0.2, 1.0}};
  for (const Case& c : cases) {
    MoveContext context({{kind::kFloat, kFloatType, c.lo, c.hi}}, {{0, 0}}, 1, 4);
    context.commitValues({{0, c.start}});
    MoveFloatNormalKFlip move(1, 1, 0, context.structure(), context.targeting(), c.x);
    std::vector<double> draws;
    for (int attempt = 0; attempt < 4000; ++attempt) {
      if (move.apply(nullptr)) draws.push_back(tentativeThenRollBack(context, {0})[0]);
    }
    ASSERT_GT(draws.size(), 3900u);
    EXPECT_NEAR(spreadOf(draws, c.start).deviation, c.deviation, 0.05 * c.deviation) << c.x;
  }
  // At a bound with a wide step half the draws are clamped onto it.
  MoveContext context({{kind::kFloat, kFloatType, 0, 10}}, {{0, 0}}, 1, 5);
  context.commitValues({{0, 0}});
  MoveFloatNormalKFlip move(1, 1, 0, context.structure(), context.targeting(), 1.0);
  int atBound = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    move.apply(nullptr);
    const double v = tentativeThenRollBack(context, {0})[0];
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 10);
    if (v == 0) ++atBound;
  }
  EXPECT_GT(atBound, 400);
  EXPECT_LT(atBound, 600);
}

// Too few candidates: false, and nothing written.
TEST(FloatMovesTest, TooFewCandidates) {
  std::vector<ModelRow> rows{{kind::kFloat, kFloatType, 0, 10}, {kind::kBoolean, kBoolType, 0, 1}};
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 1}});
  MoveContext c(rows, {{2, 0}}, 1, 6);
  BasicMoveStructure& s = c.structure();
  TargetingManager& t = c.targeting();
  MoveFloatSimpleKFlip threeOfTwo(3, 1, 0, s, t, 1.0);
  MoveFloatNormalKFlip twoOfOne(1, 2, 0, s, t, 1.0);
  for (Move* move : std::initializer_list<Move*>{&threeOfTwo, &twoOfOne}) {
    EXPECT_FALSE(move->apply(nullptr)) << move->name();
    EXPECT_TRUE(c.dag().commitEngine().modifiedDecisions().empty()) << move->name();
  }
}

// The balance over a sum of two decisions: whatever it draws, it moves
// both through opposite term changes, tries the other direction when the
// first has no room, and fails without writing when neither has any.
TEST(FloatMovesTest, BalanceTransfers) {
  struct Case {
    const char* what;
    double lo0, hi0, lo1, hi1;
    double v0, v1;
    double c0, c1;
    bool applies;
    std::vector<double> after;  // empty: any values that keep the sum
  };
  const Case cases[] = {
      {"coefficients 2 and 1", 0, 10, 0, 10, 3, 5, 2, 1, true, {}},
      {"blocked upward, then downward", 0, 10, 0, 10, 10, 0, 1, 1, true, {0, 10}},
      {"negative coefficient", 0, 10, 0, 10, 4, 4, 1, -1, true, {}},
      {"both fixed", 3, 3, 2, 2, 3, 2, 1, 1, false, {}},
      {"no room either way", 0, 10, 0, 10, 10, 0, 1, -1, false, {}},
  };
  for (const Case& k : cases) {
    std::vector<ModelRow> rows{{kind::kFloat, kFloatType, k.lo0, k.hi0}, {kind::kFloat, kFloatType, k.lo1, k.hi1}};
    rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {k.c0, k.c1}});
    MoveContext c(rows, {{2, 0}}, 1, 7);
    c.commitValues({{0, k.v0}, {1, k.v1}});
    MoveFloatBalance move(0, c.structure(), c.targeting());
    for (int attempt = 0; attempt < 50; ++attempt) {
      const bool applied = move.apply(nullptr);
      ASSERT_EQ(applied, k.applies) << k.what;
      const std::vector<double> v = tentativeThenRollBack(c, {0, 1});
      if (!applied) {
        EXPECT_EQ(v, (std::vector<double>{k.v0, k.v1})) << k.what;
        continue;
      }
      if (!k.after.empty()) {
        EXPECT_EQ(v, k.after) << k.what;
      }
      const double d0 = v[0] - k.v0;
      const double d1 = v[1] - k.v1;
      EXPECT_NE(d0, 0) << k.what;
      EXPECT_NEAR(k.c0 * d0, -k.c1 * d1, 1e-12) << k.what;
      EXPECT_GE(v[0], k.lo0);
      EXPECT_LE(v[0], k.hi0);
      EXPECT_GE(v[1], k.lo1);
      EXPECT_LE(v[1], k.hi1);
    }
  }
}

// A boolean or integer side moves by whole units, so that the sum keeps
// its value even when the float side has less room than one unit.
TEST(FloatMovesTest, BalanceMovesWholeUnitsOfAnIntegerSide) {
  struct Case {
    const char* what;
    NodeKind kind;
    std::uint8_t type;
    double hi, cInt, cFloat, floatRoom;
    bool applies;
  };
  const Case cases[] = {
      {"boolean, room 0.5", kind::kBoolean, kBoolType, 1, 1, 1, 0.5, false},
      {"boolean, room 1.5", kind::kBoolean, kBoolType, 1, 1, 1, 1.5, true},
      {"integer of coefficient 3, room 7", kind::kInteger, kIntType, 5, 3, 1, 7, true},
      {"integer, float coefficient 0.5, room 1.2", kind::kInteger, kIntType, 5, 1, 0.5, 1.2, false},
      {"integer, float coefficient 0.5, room 2.5", kind::kInteger, kIntType, 5, 1, 0.5, 2.5, true},
  };
  for (const Case& k : cases) {
    // x0 integer at 0 (it can only go up), x1 float with floatRoom below it
    // and none above.
    std::vector<ModelRow> rows{{k.kind, k.type, 0, k.hi}, {kind::kFloat, kFloatType, 0, k.floatRoom}};
    rows.push_back({kind::kScalarSum, kFloatType, 0, 0, {0, 1}, {k.cInt, k.cFloat}, 0, true});
    rows.back().lo = rows.back().hi = k.cFloat * k.floatRoom;
    MoveContext c(rows, {{2, 0}}, 1, 8);
    c.commitValues({{0, 0}, {1, k.floatRoom}});
    MoveFloatBalance move(0, c.structure(), c.targeting());
    for (int attempt = 0; attempt < 20; ++attempt) {
      ASSERT_EQ(move.apply(nullptr), k.applies) << k.what;
      const std::vector<double> v = tentativeThenRollBack(c, {0, 1});
      EXPECT_EQ(v[0], std::round(v[0])) << k.what;
      EXPECT_NEAR(k.cInt * v[0] + k.cFloat * v[1], k.cFloat * k.floatRoom, 1e-12) << k.what;
    }
  }
}

// Mortage from a single float decision x0 in a free sum with a boolean: at
// its lower bound it always moves up (to its upper bound, the only limit),
// at its upper bound down, and fixed it cannot start.
TEST(FloatMovesTest, MortageStartDirection) {
  struct Case {
    double lo, hi, start;
    bool applies;
    double after;
  };
  const Case cases[] = {{0, 10, 0, true, 10}, {0, 10, 10, true, 0}, {3, 3, 3, false, 3}};
  for (const Case& k : cases) {
    std::vector<ModelRow> rows{{kind::kFloat, kFloatType, k.lo, k.hi}, {kind::kBoolean, kBoolType, 0, 1}};
    rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 1}});
    MoveContext c(rows, {{2, 0}}, 1, 9);
    c.commitValues({{0, k.start}});
    FloatSumDirection direction(c.structure(), c.targeting());
    MoveFloatMortage move(direction, 0, false);
    for (int attempt = 0; attempt < 20; ++attempt) {
      ASSERT_EQ(move.apply(nullptr), k.applies) << k.start;
      EXPECT_EQ(c.dag().tValue(0), k.after) << k.start;
      move.onOutcome(MoveOutcome::Rejected, false);
      EXPECT_TRUE(direction.deltas().empty());
    }
  }
}

// x0 float [0, 10] at 0 moved up, with integers x1 and x2 beside it in two
// sums x0 + x1 and x0 + x2; the sums listed as "at bound" have lower bound
// 2, their starting value, the others are free. Reaching x0's upper bound
// counts one, every bound left minus one: two sums left make -2, rejected.
TEST(FloatMovesTest, MortageRejectsLeavingMoreBoundsThanReached) {
  for (const int atBound : {0, 1, 2}) {
    std::vector<ModelRow> rows{{kind::kFloat, kFloatType, 0, 10},
                               {kind::kInteger, kIntType, 0, 5},
                               {kind::kInteger, kIntType, 0, 5}};
    for (NodeIndex j = 1; j <= 2; ++j) {
      const bool bound = static_cast<int>(j) <= atBound;
      rows.push_back({kind::kScalarSum, kFloatType, bound ? 2 : -kInf, kInf, {0, j}, {1, 1}, 0, bound});
    }
    MoveContext c(rows, {{3, 0}}, 1, 10);
    c.commitValues({{0, 0}, {1, 2}, {2, 2}});
    FloatSumDirection direction(c.structure(), c.targeting());
    MoveFloatMortage move(direction, 0, false);
    const bool applied = move.apply(nullptr);
    EXPECT_EQ(direction.tightnessBalance(), -atBound) << atBound;
    EXPECT_EQ(applied, atBound < 2) << atBound;
    move.onOutcome(MoveOutcome::Rejected, false);
  }
}

// x0 float [0, 10] at 5 gets delta +1; x1 float [0, 10] sits beside it in
// the sum s = x0 + x1 of bounds [lo, hi].
TEST(FloatMovesTest, DirectionBlockingAndRebalancing) {
  struct Case {
    const char* what;
    double v1, lo, hi;
    bool strict;
    bool blockedFirst;
    double firstStep;
    bool rebalanced;
    double finalStep;
  };
  const Case cases[] = {
      {"at its upper bound, rebalanced by x1", 3, -kInf, 8, false, true, 5, true, 3},
      {"at its upper bound, x1 cannot go down", 0, -kInf, 5, false, true, 5, false, 5},
      {"at its lower bound, moving away", 0, 5, 15, false, false, 5, true, 5},
      {"at its lower bound, moving away, strict", 0, 5, 15, true, true, 5, false, 5},
      {"room limits the step", 2, -kInf, 9, false, false, 2, true, 2},
      {"violated below, moving back", 0, 6, 10, false, false, 1, true, 1},
      // The step turns negative: the direction runs backwards, toward the
      // violated bound.
      {"violated above, moving further", 0, 0, 4, false, false, -5, true, -5},
  };
  for (const Case& k : cases) {
    std::vector<ModelRow> rows{{kind::kFloat, kFloatType, 0, 10}, {kind::kFloat, kFloatType, 0, 10}};
    rows.push_back({kind::kScalarSum, kFloatType, k.lo, k.hi, {0, 1}, {1, 1}, 0, true});
    rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 2}});
    MoveContext c(rows, {{3, 0}}, 1, 11);
    c.commitValues({{0, 5}, {1, k.v1}});
    FloatSumDirection direction(c.structure(), c.targeting());
    const std::uint32_t sum = c.fields().floatSums().indexOf(2);
    direction.addDecision(0, 1, k.strict);
    EXPECT_EQ(direction.blocked().contains(sum), k.blockedFirst) << k.what;
    EXPECT_EQ(direction.step(), k.firstStep) << k.what;
    EXPECT_EQ(direction.rebalance(20, k.strict), k.rebalanced) << k.what;
    EXPECT_EQ(direction.step(), k.finalStep) << k.what;
    EXPECT_EQ(direction.blocked().top() == 0, k.rebalanced) << k.what;
    direction.clear();
    EXPECT_TRUE(direction.deltas().empty() && direction.changed().top() == 0) << k.what;
    EXPECT_EQ(direction.sumChanges()[sum], 0.0) << k.what;
    EXPECT_EQ(direction.step(), kInf) << k.what;
  }
}

// Among the operands that can cancel a sum's change, the one of largest
// coefficient, with the delta that cancels it; none when no operand can.
TEST(FloatMovesTest, RebalancingOperandPrefersTheLargestCoefficient) {
  std::vector<ModelRow> rows(3, ModelRow{kind::kFloat, kFloatType, 0, 10});
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1, 2}, {1, -3, 2}});
  MoveContext c(rows, {{3, 0}}, 1, 12);
  struct Case {
    double v0, v1, v2, change;
    std::int64_t operand;
    double delta;
  };
  const Case cases[] = {
      {5, 5, 5, 6, 1, 2},     // x1 up by 2 cancels +6
      {5, 10, 5, 6, 2, -3},   // x1 at its upper bound: x2 down by 3
      {0, 10, 0, 6, -1, 0},   // nobody can move that way
      {0, 0, 0, 6, 1, 2},     // at their lower bounds only x1 goes the right way
  };
  for (const Case& k : cases) {
    c.commitValues({{0, k.v0}, {1, k.v1}, {2, k.v2}});
    FloatSumDirection direction(c.structure(), c.targeting());
    direction.setSumChange(c.fields().floatSums().indexOf(3), k.change, false);
    for (int draw = 0; draw < 10; ++draw) {
      const auto [operand, delta] = direction.pickRebalancingOperand(c.fields().floatSums().indexOf(3));
      EXPECT_EQ(operand, k.operand);
      if (operand >= 0) {
        EXPECT_DOUBLE_EQ(delta, k.delta);
      }
    }
  }
}

TEST(FloatMovesTest, CanMove) {
  std::vector<ModelRow> rows{{kind::kFloat, kFloatType, 0, 10}, {kind::kInteger, kIntType, 0, 4}};
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {1, 1}});
  MoveContext c(rows, {{2, 0}}, 1, 13);
  struct Case {
    const char* what;
    double v0, v1;
    NodeIndex node;
    double x;
    bool expected;
  };
  const Case cases[] = {
      {"float at its lower bound, down", 0, 2, 0, -1, false},
      {"float at its lower bound, up", 0, 2, 0, 1, true},
      {"float about at its lower bound, down", 1e-9, 2, 0, -1, false},
      {"float at its upper bound, up", 10, 2, 0, 0.5, false},
      {"zero delta", 5, 2, 0, 0, false},
      {"integer above its lower bound, down", 5, 1, 1, -1, true},
      {"integer at its upper bound, up", 5, 4, 1, 1, false},
      {"a sum is no decision", 5, 2, 2, 1, false},
  };
  for (const Case& k : cases) {
    c.commitValues({{0, k.v0}, {1, k.v1}});
    FloatSumDirection direction(c.structure(), c.targeting());
    EXPECT_EQ(direction.canMove(k.node, k.x), k.expected) << k.what;
  }
  FloatSumDirection direction(c.structure(), c.targeting());
  c.commitValues({{0, 5}});
  direction.addDecision(0, 1, false);
  EXPECT_FALSE(direction.canMove(0, 1)) << "a decision with a delta";
}

// Increase-in-sum over a sum with one float and two integers never applies;
// over 2 x0 + x1 + 0.5 x2 one term gains a t and each other loses a t / 2.
TEST(FloatMovesTest, IncreaseInSum) {
  {
    std::vector<ModelRow> rows{{kind::kFloat, kFloatType, 0, 10},
                               {kind::kInteger, kIntType, 0, 10},
                               {kind::kInteger, kIntType, 0, 10}};
    rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1, 2}, {1, 1, 1}});
    MoveContext c(rows, {{3, 0}}, 1, 14);
    c.commitValues({{0, 5}, {1, 5}, {2, 5}});
    MoveFloatIncreaseInSum move(0, c.structure(), c.targeting());
    for (int attempt = 0; attempt < 50; ++attempt) ASSERT_FALSE(move.apply(nullptr));
    EXPECT_FALSE(move.redistribute(3, 0, 1));
    EXPECT_FALSE(move.redistribute(3, 0, -1));
  }
  std::vector<ModelRow> rows(3, ModelRow{kind::kFloat, kFloatType, 0, 10});
  const std::vector<double> coefficients{2, 1, 0.5};
  rows.push_back({kind::kScalarSum, kFloatType, 12.5, 12.5, {0, 1, 2}, coefficients, 0, true});
  MoveContext c(rows, {{3, 0}}, 1, 15);
  c.commitValues({{0, 3}, {1, 4}, {2, 5}});
  MoveFloatIncreaseInSum move(50, c.structure(), c.targeting());
  int applied = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (!move.apply(nullptr)) continue;
    ++applied;
    const std::vector<double> v = tentativeThenRollBack(c, {0, 1, 2});
    std::vector<double> terms;
    const double start[] = {3, 4, 5};
    for (int j = 0; j < 3; ++j) terms.push_back(coefficients[j] * (v[j] - start[j]));
    EXPECT_NEAR(terms[0] + terms[1] + terms[2], 0, 1e-12);
    // One term moves by a t, the two others by -a t / 2 each.
    int matches = 0;
    for (int j = 0; j < 3; ++j) {
      const double a = terms[(j + 1) % 3];
      const double b = terms[(j + 2) % 3];
      if (std::fabs(a - b) <= 1e-12 && std::fabs(terms[j] + 2 * a) <= 1e-12) ++matches;
    }
    EXPECT_GE(matches, 1);
    for (int j = 0; j < 3; ++j) {
      EXPECT_GE(v[j], 0);
      EXPECT_LE(v[j], 10);
    }
  }
  EXPECT_GT(applied, 150);
}

TEST(FloatMovesTest, OperandCoefficientAndFirstAdmissibleLink) {
  std::vector<ModelRow> rows(2, ModelRow{kind::kFloat, kFloatType, 0, 10});
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {0, 1}, {2.5, -1}});
  rows.push_back({kind::kSum, kFloatType, -kInf, kInf, {0, 1}});
  rows.push_back({kind::kScalarSum, kFloatType, -kInf, kInf, {1, 0}, {3, 4}});
  MoveContext c(rows, {{2, 0}}, 1, 16);
  struct Coefficient {
    NodeIndex node;
    std::uint32_t position;
    double expected;
  };
  // The model keeps a node's operands in node order: node 4 reads 4 x0 + 3 x1.
  const Coefficient coefficients[] = {{2, 0, 2.5}, {2, 1, -1}, {3, 0, 1}, {3, 1, 1}, {4, 0, 4}, {4, 1, 3}};
  for (const Coefficient& k : coefficients) {
    EXPECT_EQ(operandCoefficient(c.kernel(), k.node, k.position), k.expected) << k.node;
    EXPECT_EQ(operandCoefficient(c.dag(), k.node, k.position), k.expected) << k.node;
  }
  const DecisionSumRecord& links = c.fields().recordOf(0);
  ASSERT_EQ(links.floatSums.size(), 3u);
  const auto sum = [&](std::uint32_t p) { return static_cast<NodeIndex>(links.floatSums[p]); };
  struct Link {
    std::uint32_t from, count;
    NodeIndex excluded;
    std::uint32_t expected;
  };
  const Link cases[] = {
      {0, 3, 99, 0}, {0, 3, sum(0), 1}, {1, 3, sum(1), 2}, {2, 3, sum(2), 3}, {1, 1, 99, 1}, {0, 0, 99, 0},
  };
  for (const Link& k : cases) {
    EXPECT_EQ(firstAdmissibleFloatLink(c.dag(), links, k.from, k.count, k.excluded), k.expected)
        << k.from << " " << k.count << " " << k.excluded;
  }
}

// at(...) nodes over constant arrays (node 0: 5 values; node 1: 4 values;
// node 2: an array of node 0, node 1 and node 0), an integer function
// argument (node 3), integer constants 1 and 5 (nodes 4, 5), a float
// decision (node 6), a float argument (node 7) and an array over the
// decision (node 8).
TEST(FloatMovesTest, AnalyseArrayLookup) {
  constexpr std::uint8_t kF = kFloatType;
  constexpr std::uint8_t kI = kIntType;
  std::vector<ModelRow> rows{
      {kind::kConstArray, kF, 0, 9, {}, {1, 2, 3, 4, 5}},
      {kind::kConstArray, kF, 0, 9, {}, {6, 7, 8, 9}},
      {kind::kArray, kF, 0, 9, {0, 1, 0}},
      {kind::kFunArg, kI, 0, 9},
      {kind::kConstant, kI, 1, 1, {}, {}, 1},
      {kind::kConstant, kI, 5, 5, {}, {}, 5},
      {kind::kFloat, kF, 0, 9},
      {kind::kFunArg, kF, 0, 9},
      {kind::kArray, kF, 0, 9, {6, 6}},
  };
  struct Case {
    const char* what;
    std::vector<NodeIndex> operands;
    bool expected;
    ArrayLookupPattern pattern;
  };
  const Case cases[] = {
      {"constant array by the argument", {0, 3}, true, {0, 1, 0, 5}},
      {"sub-array 1 by the argument", {2, 4, 3}, true, {2, 2, 1, 4}},
      {"the argument, then a constant", {2, 3, 4}, true, {2, 2, 0, 3}},
      {"constant index out of range", {2, 5, 3}, false, {}},
      {"a decision after the argument", {2, 3, 6}, false, {}},
      {"a decision as index", {0, 6}, false, {}},
      {"a float argument", {0, 7}, false, {}},
      {"only constant indices", {2, 4}, false, {}},
      {"no index", {0}, false, {}},
      {"an array of decisions", {8, 3}, false, {}},
  };
  for (const Case& k : cases) {
    std::vector<ModelRow> model = rows;
    model.push_back({kind::kAt, kF, 0, 9, k.operands});
    const KernelDag kernel = testing_engine::buildKernel(model, {}, 1);
    ArrayLookupPattern out;
    EXPECT_EQ(analyseArrayLookup(kernel, static_cast<NodeIndex>(model.size() - 1), out), k.expected) << k.what;
    if (!k.expected) continue;
    EXPECT_EQ(out.array, k.pattern.array) << k.what;
    EXPECT_EQ(out.nbIndexOperands, k.pattern.nbIndexOperands) << k.what;
    EXPECT_EQ(out.variablePosition, k.pattern.variablePosition) << k.what;
    EXPECT_EQ(out.nbElements, k.pattern.nbElements) << k.what;
  }
}

// Clique over s = x0 + 2 x1 + x2 with bounds [lo, hi]: the operands it moves
// all change their term by the same amount (the start's own), two of them
// at least; it fails when s cannot move the way the start must go.
TEST(FloatMovesTest, CliqueMovesOperandsOfOneSumTogether) {
  struct Case {
    const char* what;
    double v0, v1, v2, lo, hi;
    bool applies;
  };
  const Case cases[] = {
      {"room both ways", 5, 5, 5, 0, 40, true},
      {"every start at its lower bound, the sum at its upper bound", 0, 0, 0, -5, 0, false},
  };
  for (const Case& k : cases) {
    std::vector<ModelRow> rows(3, ModelRow{kind::kFloat, kFloatType, 0, 10});
    const std::vector<double> coefficients{1, 2, 1};
    rows.push_back({kind::kScalarSum, kFloatType, k.lo, k.hi, {0, 1, 2}, coefficients, 0, true});
    MoveContext c(rows, {{3, 0}}, 1, 17);
    c.commitValues({{0, k.v0}, {1, k.v1}, {2, k.v2}});
    FloatSumDirection direction(c.structure(), c.targeting());
    MoveFloatClique move(direction, 0, false);
    const double start[] = {k.v0, k.v1, k.v2};
    for (int attempt = 0; attempt < 30; ++attempt) {
      ASSERT_EQ(move.apply(nullptr), k.applies) << k.what;
      const std::vector<double> v = tentativeThenRollBack(c, {0, 1, 2});
      move.onOutcome(MoveOutcome::Rejected, false);
      std::vector<double> changes;
      for (int j = 0; j < 3; ++j) {
        if (v[j] != start[j]) changes.push_back(coefficients[j] * (v[j] - start[j]));
      }
      if (!k.applies) {
        EXPECT_TRUE(changes.empty()) << k.what;
        continue;
      }
      ASSERT_GE(changes.size(), 2u) << k.what;
      for (const double change : changes) EXPECT_NEAR(change, changes[0], 1e-9) << k.what;
      double total = 0;
      for (int j = 0; j < 3; ++j) total += coefficients[j] * v[j];
      EXPECT_GE(total, k.lo - 1e-9) << k.what;
      EXPECT_LE(total, k.hi + 1e-9) << k.what;
    }
  }
}
}  // namespace float_moves_test
}  // namespace vorlan
