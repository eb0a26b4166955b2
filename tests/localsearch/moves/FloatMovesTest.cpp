#include "localsearch/moves/FloatMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/CommitEngine.h"
#include "localsearch/moves/FloatModels.h"
#include "localsearch/moves/FloatSumDirection.h"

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
}  // namespace float_moves_test
}  // namespace vorlan
