/*
 * Runs the exchange moves on models of two to four decisions, where the outcome of an exchange can
 * be worked out by hand. A typical test commits start values, calls apply, compares tentative
 * values (tValue) with committed ones (value), and settles the attempt through onOutcome before
 * the next apply. Rejecting returns the model to its start, so a loop repeats one situation with
 * fresh random draws, while accepting carries the new values forward. The generator state is
 * compared with the seed to tell whether an attempt drew anything.
 */
#include "localsearch/moves/scalar/ExchangeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace exchange_moves_test {

using namespace testing_intmoves;

// Doubles as the expected generator state: state() still equals the seed as long as nothing has
// been drawn.
constexpr std::uint32_t kSeed = 91;
constexpr std::uint8_t kIntType = KernelDag::kIntegerType;
constexpr std::uint8_t kFloatType = KernelDag::kFloatType;

// Integers x0 of [0, 5] and x1 of [0, 3] under a minimized sum.
MoveContext pairModel(std::uint32_t seed = kSeed) {
  // Rows refer to each other by position: the sum is row 2, its children are rows 0 and 1, and the
  // objective pair names row 2. The unequal upper bounds 5 and 3 are what makes clamping
  // observable.
  return MoveContext({ModelRow{kind::kInteger, kIntType, 0, 5}, ModelRow{kind::kInteger, kIntType, 0, 3},
                      ModelRow{kind::kSum, kIntType, -kInf, kInf, {0, 1}}},
                     {{2, 0}}, 1, seed);
}

// Four integers of [0, 5] under one minimized sum.
MoveContext sumModel(std::uint32_t seed = kSeed) {
  // The four decisions take rows 0 to 3, so the sum lands on row 4, the index used in the
  // objective list. Another decision would shift both that index and the child list.
  std::vector<ModelRow> rows(4, ModelRow{kind::kInteger, kIntType, 0, 5});
  rows.push_back(ModelRow{kind::kSum, kIntType, -kInf, kInf, {0, 1, 2, 3}});
  return MoveContext(rows, {{4, 0}}, 1, seed);
}

// x0 is wrapped in a one-child sum, which sits beside a constant in a
// second sum; the top sum joins that with x1. Climbing from x0 counts only
// the last step.
constexpr NodeIndex kX0 = 0;
constexpr NodeIndex kX1 = 1;
// Names the sum holding the constant, not the one-child sum at row 3 below it. It is the direct
// child of the top sum on the side of x0.
constexpr NodeIndex kWrapped = 4;
constexpr NodeIndex kTop = 5;
MoveContext relativesModel(std::uint32_t seed) {
  // The row order has to match kX0, kX1, kWrapped and kTop. Row 4 adds the constant 3 to the [0,
  // 9] of row 3, which gives its bounds [3, 12].
  return MoveContext({ModelRow{kind::kInteger, kIntType, 0, 9}, ModelRow{kind::kInteger, kIntType, 0, 9},
                      ModelRow{kind::kConstant, kIntType, 3, 3, {}, {}, 3}, ModelRow{kind::kSum, kIntType, 0, 9, {0}},
                      ModelRow{kind::kSum, kIntType, 3, 12, {3, 2}},
                      ModelRow{kind::kSum, kIntType, -kInf, kInf, {kWrapped, kX1}}},
                     {{kTop, 0}}, 1, seed);
}

TEST(ExchangeMovesTest, NamesAndBonuses) {
  MoveContext c = sumModel();
  struct Case {
    std::unique_ptr<Move> move;
    std::string name;
    double bonus;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<MoveIntKExchange>(1, 8, 0, c.structure(), c.targeting()), "1-IntExchange", 1.0});
  cases.push_back({std::make_unique<MoveIntKExchange>(2, 8, 0, c.structure(), c.targeting()), "2-IntExchange", 1.0});
  // In the relatives name the leading number is the second argument and the inner number is the
  // first argument plus one: (1, 1) gives "1-Int2" and (2, 3) gives "3-Int3".
  cases.push_back({std::make_unique<MoveIntKExchangeRelatives>(1, 1, 8, 0, c.structure(), c.targeting()),
                   "1-Int2ExchangeRelatives", 1.0});
  cases.push_back({std::make_unique<MoveIntKExchangeRelatives>(2, 3, 2, 0, c.structure(), c.targeting()),
                   "3-Int3ExchangeRelatives", 1.0});
  // The bonus of this move depends on its first argument, 4 for one and 2 for two, whereas the
  // plain exchange keeps 1 in both cases.
  cases.push_back(
      {std::make_unique<MoveIntKExchangeSum>(1, 4, 0, c.structure(), c.targeting()), "1-IntExchangeSum", 4.0});
  cases.push_back(
      {std::make_unique<MoveIntKExchangeSum>(2, 4, 0, c.structure(), c.targeting()), "2-IntExchangeSum", 2.0});
  for (const Case& x : cases) {
    EXPECT_EQ(x.move->name(), x.name);
    EXPECT_EQ(x.move->bonus(), x.bonus) << x.name;
  }
}

TEST(ExchangeMovesTest, RateAboveHundredIsRefused) {
  MoveContext c = sumModel();
  // Each builder constructs a temporary that is destroyed at once, because the check under test
  // sits in the constructor and no apply is needed.
  const std::vector<std::function<void(std::uint32_t)>> builders = {
      [&](std::uint32_t rate) { MoveIntKExchange(1, 1, rate, c.structure(), c.targeting()); },
      [&](std::uint32_t rate) { MoveIntKExchangeRelatives(1, 1, 1, rate, c.structure(), c.targeting()); },
      [&](std::uint32_t rate) { MoveIntKExchangeSum(1, 1, rate, c.structure(), c.targeting()); }};
  for (const auto& build : builders) {
    EXPECT_NO_THROW(build(100));
    try {
      build(101);
      // FAIL leaves the test body, so a constructor that accepts 101 ends the test here instead of
      // passing silently without a catch.
      FAIL() << "rate 101 accepted";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), "Targeting rate must be smaller than 100.");
    }
  }
}

// Three disjoint pairs would take six decisions and the model has four. Both moves must notice
// this before touching a value or the generator.
TEST(ExchangeMovesTest, TooFewDecisionsChangeNothingAndDrawNothing) {
  MoveContext c = sumModel();
  MoveIntKExchange exchange(3, 1, 0, c.structure(), c.targeting());
  MoveIntKExchangeSum sum(3, 1, 0, c.structure(), c.targeting());
  EXPECT_FALSE(exchange.apply(nullptr));
  EXPECT_FALSE(sum.apply(nullptr));
  EXPECT_TRUE(c.dag().commitEngine().modifiedDecisions().empty());
  EXPECT_EQ(c.random().state(), kSeed);
}

TEST(ExchangeMovesTest, ExchangeClampsToTheReceiversBounds) {
  MoveContext c = pairModel();
  // x0 receives 1, which fits [0, 5]. x1 is offered 5 but stops at its upper bound 3, so the sum
  // drops from 6 to 4: an exchange keeps the sum only when neither side is clamped.
  c.commitValues({{0, 5}, {1, 1}});
  MoveIntKExchange move(1, 1, 0, c.structure(), c.targeting());
  ASSERT_TRUE(move.apply(nullptr));
  EXPECT_EQ(c.dag().tValue(0), 1.0);
  EXPECT_EQ(c.dag().tValue(1), 3.0);
  move.onOutcome(MoveOutcome::Accepted, false);
  // Equal values: the exchange succeeds but changes nothing.
  c.commitValues({{0, 3}, {1, 3}});
  // The two results answer different questions: exchangeValues reports that the pair could be
  // exchanged, apply that some value really changed. With 3 on both sides the first is true and
  // the second false.
  EXPECT_TRUE(move.exchangeValues(0, 1));
  EXPECT_FALSE(move.apply(nullptr));
}

TEST(ExchangeMovesTest, RelativesClimbOverWrappersAndNeverReenterTheirOwnBranch) {
  // Descending involves random choices, so a descent that wrongly re-entered the branch of x0
  // might show up under some seeds only.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    MoveContext c = relativesModel(seed);
    c.commitValues({{kX0, 2}, {kX1, 7}});
    MoveIntKExchangeRelatives move(1, 1, 1, 0, c.structure(), c.targeting());
    // climb returns the node reached and the position of the child it came through. From x0 it
    // passes rows 3 and 4 without using up its single level and stops at the top sum.
    const auto [top, excluded] = move.climb(kX0);
    EXPECT_EQ(top, kTop);
    EXPECT_EQ(c.kernel().child(kTop, excluded), kWrapped);
    // With the branch of x0 excluded, x1 is the one decision left below the top sum, whatever the
    // seed.
    EXPECT_EQ(move.descend(top, excluded), kX1) << "seed " << seed;
    EXPECT_EQ(move.climb(kX1).first, kTop);
    ASSERT_TRUE(move.apply(nullptr));
    // Both domains are [0, 9], so 2 and 7 change places without clamping.
    EXPECT_EQ(c.dag().tValue(kX0), 7.0) << "seed " << seed;
    EXPECT_EQ(c.dag().tValue(kX1), 2.0) << "seed " << seed;
    move.onOutcome(MoveOutcome::Rejected, false);
  }
}

TEST(ExchangeMovesTest, ExchangeSumCompensatesATargetedChangeInOnePartner) {
  MoveContext c = sumModel();
  // The proposal raises x0 from 0 to 3, and the three possible partners all start at 5. Whichever
  // is drawn must therefore end at 2, which lets the test assert an exact value.
  c.commitValues({{0, 0}, {1, 5}, {2, 5}, {3, 5}});
  int requests = 0;
  c.targeting().addOptimModule(std::make_unique<FixedProposal>(0, 3, &requests));
  MoveIntKExchangeSum move(1, 1, 100, c.structure(), c.targeting());
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(move.apply(nullptr));
    // Kept as a copy, in order of modification: the proposed decision comes first, its partner
    // second.
    const std::vector<NodeIndex> modified = c.dag().commitEngine().modifiedDecisions();
    ASSERT_EQ(modified.size(), 2u);
    EXPECT_EQ(c.dag().tValue(0), 3.0);
    EXPECT_EQ(c.dag().tValue(modified[1]), 2.0);  // 5 + (0 - 3)
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  // At rate 100 each of the 30 attempts asks the targeting module exactly once.
  EXPECT_EQ(requests, 30);
}

TEST(ExchangeMovesTest, ExchangeSumMovesThePartnerByTheOppositeAmount) {
  MoveContext c = sumModel();
  // Two decisions sit at the lower bound and two at the upper one, so each has room in one
  // direction and finds partners that can move the other way.
  c.commitValues({{0, 0}, {1, 5}, {2, 0}, {3, 5}});
  MoveIntKExchangeSum move(1, 1, 0, c.structure(), c.targeting());
  for (int i = 0; i < 100; ++i) {
    // The result is not asserted, since the checks below apply to attempts that modified a pair.
    move.apply(nullptr);
    const std::vector<NodeIndex> modified = c.dag().commitEngine().modifiedDecisions();
    ASSERT_LE(modified.size(), 2u);
    if (modified.size() == 2) {
      const NodeIndex d = modified[0];
      const NodeIndex e = modified[1];
      // If d goes from 0 to 3, the change is 3 and a partner at 5 is wanted at 2. If d goes from 5
      // to 2, the change is -3 and a partner at 0 is wanted at 3.
      const double change = c.dag().tValue(d) - c.dag().value(d);
      // The partner absorbs the change up to its bounds.
      const double wanted = c.dag().value(e) - change;
      EXPECT_EQ(c.dag().tValue(e), std::min(5.0, std::max(0.0, wanted)));
      EXPECT_NE(c.dag().value(e), c.dag().value(d));  // opposite candidate status
    }
    move.onOutcome(MoveOutcome::Rejected, false);
  }
}

// Floats x0, x1, x2 of [0, 10] under a minimized float sum (weights 1 for
// an empty coefficient list).
MoveContext floatModel(NodeKind kind, const std::vector<double>& coefficients) {
  std::vector<ModelRow> rows(3, ModelRow{kind::kFloat, kFloatType, 0, 10});
  // An empty coefficient list is passed on as it is, so the plain sum and the weighted one share
  // this builder.
  rows.push_back(ModelRow{kind, kFloatType, -kInf, kInf, {0, 1, 2}, coefficients});
  return MoveContext(rows, {{3, 0}}, 1, kSeed);
}

TEST(ExchangeMovesTest, FloatExchangeNameBonusAndRate) {
  MoveContext c = floatModel(kind::kSum, {});
  // The 30 is the targeting rate and is unrelated to statistics().rate, which is 1 for this move.
  MoveFloatExchange move(30, c.structure());
  EXPECT_EQ(move.name(), "FloatExchangeInSum");
  EXPECT_EQ(move.bonus(), 4.0);
  EXPECT_EQ(move.statistics().rate, 1u);
  EXPECT_NO_THROW(MoveFloatExchange(100, c.structure()));
  try {
    MoveFloatExchange(101, c.structure());
    FAIL() << "rate 101 accepted";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "Targeting rate must be smaller than 100.");
  }
}

TEST(ExchangeMovesTest, FloatExchangeKeepsTheWeightedSum) {
  struct Case {
    NodeKind kind;
    std::vector<double> coefficients;
  };
  // The mixed weights force the partner to rescale the change. If x0 (weight 2) rises by 1, x1
  // (weight -1) has to rise by 2, while x2 (weight 0.5) would have to fall by 4.
  const std::vector<Case> cases = {{kind::kSum, {}}, {kind::kScalarSum, {2, -1, 0.5}}};
  for (const Case& k : cases) {
    MoveContext c = floatModel(k.kind, k.coefficients);
    c.commitValues({{0, 2}, {1, 5}, {2, 9}});
    // Computes the sum outside the model from the decision values, with weight 1 for an empty
    // list, so the check does not lean on the sum node.
    auto weighted = [&](bool tentative) {
      double total = 0;
      for (NodeIndex d = 0; d < 3; ++d) {
        const double w = k.coefficients.empty() ? 1.0 : k.coefficients[d];
        total += w * (tentative ? c.dag().tValue(d) : c.dag().value(d));
      }
      return total;
    };
    MoveFloatExchange move(50, c.structure());
    int changed = 0;
    for (int i = 0; i < 200; ++i) {
      const bool done = move.apply(nullptr);
      const std::vector<NodeIndex> modified = c.dag().commitEngine().modifiedDecisions();
      if (done) {
        ++changed;
        EXPECT_EQ(modified.size(), 2u);
        // The compensating value is computed in floating point, so the sum is compared with a
        // tolerance. The bounds below are checked exactly.
        EXPECT_NEAR(weighted(true), weighted(false), 1e-9);
        for (NodeIndex d = 0; d < 3; ++d) {
          EXPECT_GE(c.dag().tValue(d), 0.0);
          EXPECT_LE(c.dag().tValue(d), 10.0);
        }
      } else {
        EXPECT_TRUE(modified.empty());
      }
      // Accept every other change so that the values wander.
      move.onOutcome(i % 2 == 0 ? MoveOutcome::Accepted : MoveOutcome::Rejected, false);
    }
    // At least 101 of the 200 attempts must succeed, otherwise the checks inside the loop could
    // pass almost unused.
    EXPECT_GT(changed, 100);
  }
}

TEST(ExchangeMovesTest, FloatExchangeFailsWhenThePartnerIsTheSameChild) {
  // The fixed integer beside the float is a candidate of neither direction:
  // the only partner of the float is itself.
  MoveContext c({ModelRow{kind::kFloat, kFloatType, 0, 10}, ModelRow{kind::kInteger, kIntType, 0, 0},
                 ModelRow{kind::kSum, kFloatType, -kInf, kInf, {0, 1}}},
                {{2, 0}}, 1, kSeed);
  // Starting at 5 of [0, 10] leaves the float room both ways, so a failure comes from the lack of
  // a partner and not from a bound.
  c.commitValues({{0, 5}});
  MoveFloatExchange move(0, c.structure());
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(move.apply(nullptr));
    EXPECT_TRUE(c.dag().commitEngine().modifiedDecisions().empty());
  }
  EXPECT_NE(c.random().state(), kSeed);  // the sum was drawn and tried
}

}  // namespace
}  // namespace vorlan
