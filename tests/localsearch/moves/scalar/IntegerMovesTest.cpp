/*
 * Checks the flip and swap moves on integer decisions from two sides: the tentative values they
 * produce and the number of generator steps they consume. The first follows the cycle of
 * committing start values, applying, reading tValue and settling with onOutcome, where a rejection
 * restores the start for the next round. The second steps a separate generator with the same seed
 * by hand and compares the states afterwards. The last test chains the flips, the swap and three
 * exchange moves on one model, so that a change in how they draw shows up in a pinned result.
 */
#include "localsearch/moves/scalar/IntegerMoves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/moves/scalar/ExchangeMoves.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace integer_moves_test {

using namespace testing_intmoves;

// Also serves as the expected state of a generator that has not drawn yet, and as the seed of the
// replay generators.
constexpr std::uint32_t kSeed = 77;
constexpr std::uint8_t kBoolType = KernelDag::kBooleanType;
constexpr std::uint8_t kIntType = KernelDag::kIntegerType;

// Three integers of [0, 5], one fixed at 4 and a boolean, under one
// minimized integer sum.
constexpr NodeIndex kFixed = 3;
// Both constants follow the order of push_back in stepModel: three free integers at 0 to 2, the
// fixed one at 3, the boolean at 4 and the sum at 5.
constexpr NodeIndex kBool = 4;
MoveContext stepModel(std::uint32_t seed = kSeed) {
  // The fixed integer and the boolean are there to be handled specially: the first can be drawn
  // but has no room to move, the second is no candidate for the integer moves.
  std::vector<ModelRow> rows(3, ModelRow{kind::kInteger, kIntType, 0, 5});
  rows.push_back(ModelRow{kind::kInteger, kIntType, 4, 4});
  rows.push_back(ModelRow{kind::kBoolean, kBoolType, 0, 1});
  rows.push_back(ModelRow{kind::kSum, kIntType, -kInf, kInf, {0, 1, 2, 3, 4}});
  return MoveContext(rows, {{5, 0}}, 1, seed);
}

// Four integers of [0, 5] under one minimized sum.
MoveContext swapModel(std::uint32_t seed = kSeed) {
  // Unlike stepModel, no decision is fixed here, so an apply cannot fail by drawing one without
  // room.
  std::vector<ModelRow> rows(4, ModelRow{kind::kInteger, kIntType, 0, 5});
  rows.push_back(ModelRow{kind::kSum, kIntType, -kInf, kInf, {0, 1, 2, 3}});
  return MoveContext(rows, {{4, 0}}, 1, seed);
}

// One integer of [lo, hi] under a minimized sum.
MoveContext singleModel(double lo, double hi, std::uint32_t seed = kSeed) {
  // With one decision there is nothing to choose between, which lets tests attribute each
  // generator step to the drawing of a value.
  return MoveContext({ModelRow{kind::kInteger, kIntType, lo, hi}, ModelRow{kind::kSum, kIntType, -kInf, kInf, {0}}},
                     {{1, 0}}, 1, seed);
}

// Adds the tentative values of the half-open range [from, to), so the sum node's own index can be
// passed as the end.
double tentativeSum(Dag& dag, NodeIndex from, NodeIndex to) {
  double total = 0;
  for (NodeIndex d = from; d < to; ++d) total += dag.tValue(d);
  return total;
}

TEST(IntegerMovesTest, NamesBonusesAndCopyCounts) {
  MoveContext c = stepModel();
  struct Case {
    std::unique_ptr<IntegerMoveBase> move;
    std::string name;
    double bonus;
    std::uint32_t copies;
  };
  std::vector<Case> cases;
  // The small flip takes its copy count first, then the number of decisions and the step: (3, 2,
  // 1) is named "2-1" with 3 copies. Its bonus is 2 for two decisions and 4 for one.
  cases.push_back({std::make_unique<MoveIntSmallFlip>(3, 2, 1, 0, c.structure(), c.targeting()), "2-1-IntSmallFlip",
                   2.0, 3});
  cases.push_back({std::make_unique<MoveIntSmallFlip>(1, 1, 3, 0, c.structure(), c.targeting()), "1-3-IntSmallFlip",
                   4.0, 1});
  // Here the number of decisions comes first and the copies second, the reverse of the small flip.
  // The swap below uses this order too.
  cases.push_back(
      {std::make_unique<MoveIntSimpleKFlip>(3, 5, 0, c.structure(), c.targeting()), "3-IntSimpleFlip", 1.0, 5});
  cases.push_back({std::make_unique<MoveIntKSwap>(1, 8, 30, c.structure(), c.targeting()), "1-IntSwap", 4.0, 8});
  // This constructor has no copy argument; the move always reports 10.
  cases.push_back(
      {std::make_unique<MoveIntFlipToBound>(1, 0, c.structure(), c.targeting()), "1-IntFlipToBound", 1.0, 10});
  for (const Case& x : cases) {
    EXPECT_EQ(x.move->name(), x.name);
    EXPECT_EQ(x.move->bonus(), x.bonus) << x.name;
    EXPECT_EQ(x.move->statistics().rate, x.copies) << x.name;
  }
}

TEST(IntegerMovesTest, SwapAcceptsRateHundredAndRefusesMore) {
  MoveContext c = stepModel();
  // 100 is the highest rate the constructor accepts.
  EXPECT_NO_THROW(MoveIntKSwap(1, 1, 100, c.structure(), c.targeting()));
  try {
    MoveIntKSwap(1, 1, 101, c.structure(), c.targeting());
    FAIL() << "rate 101 accepted";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "Targeting rate must be smaller than 100.");
  }
}

TEST(IntegerMovesTest, SmallFlipLeavesBoundsInwardAndDrawsInside) {
  MoveContext c = stepModel();
  // Covers the three positions a step can start from: x0 at its lower bound can only rise to 1, x1
  // at its upper bound can only fall to 4, and x2 at 2 can go to 1 or 3.
  c.commitValues({{0, 0}, {1, 5}, {2, 2}});
  MoveIntSmallFlip move(1, 1, 1, 0, c.structure(), c.targeting());
  std::set<double> middle;
  int fixedDraws = 0;
  // Many rounds are needed because the decision is drawn at random, and the checks after the loop
  // expect both the fixed integer and both directions of x2 to have occurred.
  for (int i = 0; i < 300; ++i) {
    const bool changed = move.apply(nullptr);
    const std::vector<NodeIndex> modified = c.dag().commitEngine().modifiedDecisions();
    if (!changed) {
      ++fixedDraws;  // the fixed integer was drawn
      EXPECT_TRUE(modified.empty());
    } else {
      ASSERT_EQ(modified.size(), 1u);
      const NodeIndex d = modified[0];
      if (d == 0) {
        EXPECT_EQ(c.dag().tValue(0), 1.0);
      }
      if (d == 1) {
        EXPECT_EQ(c.dag().tValue(1), 4.0);
      }
      if (d == 2) middle.insert(c.dag().tValue(2));
      EXPECT_NE(d, kFixed);
    }
    // Rejecting restores 0, 5 and 2, without which the exact values expected above would hold for
    // the first round only.
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  EXPECT_GT(fixedDraws, 0);
  // Set equality demands that both directions were seen and that no other value was.
  EXPECT_EQ(middle, (std::set<double>{1.0, 3.0}));
}

TEST(IntegerMovesTest, SmallFlipStepIsClampedToBounds) {
  MoveContext c = singleModel(0, 3);
  // The step 5 is wider than the domain [0, 3]. From 0 it aims at 5 and stops at 3; once that is
  // accepted, the way back aims at -2 and stops at 0.
  MoveIntSmallFlip move(1, 1, 5, 0, c.structure(), c.targeting());
  EXPECT_TRUE(move.apply(nullptr));
  EXPECT_EQ(c.dag().tValue(0), 3.0);
  move.onOutcome(MoveOutcome::Accepted, false);
  EXPECT_TRUE(move.apply(nullptr));
  EXPECT_EQ(c.dag().tValue(0), 0.0);
  move.onOutcome(MoveOutcome::Rejected, false);
}

TEST(IntegerMovesTest, SingleCandidateConsumesNoRandomState) {
  // One decision, always at a bound: nothing is left to chance.
  MoveContext c = singleModel(0, 1);
  MoveIntSmallFlip move(1, 1, 1, 0, c.structure(), c.targeting());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(move.apply(nullptr));
    move.onOutcome(MoveOutcome::Accepted, false);
  }
  // Three accepted flips go 0, 1, 0, 1. Each start is at a bound, so the direction is forced and
  // no draw is spent on it.
  EXPECT_EQ(c.dag().value(0), 1.0);
  EXPECT_EQ(c.random().state(), kSeed);
}

TEST(IntegerMovesTest, TooFewCandidatesReturnFalseWithoutDrawing) {
  MoveContext c = stepModel();
  // The model has four integers, the fixed one included, so five decisions cannot be found; the
  // boolean does not fill the gap. The rate of 50 matters as well: the count has to be checked
  // before the percent draw, or the generator state at the end would differ from the seed.
  MoveIntSmallFlip flip(1, 5, 1, 50, c.structure(), c.targeting());
  MoveIntSimpleKFlip simple(5, 1, 50, c.structure(), c.targeting());
  MoveIntFlipToBound bound(5, 50, c.structure(), c.targeting());
  MoveIntKSwap swap(3, 1, 50, c.structure(), c.targeting());  // 4 swap candidates < 6
  for (Move* move : std::vector<Move*>{&flip, &simple, &bound, &swap}) {
    EXPECT_FALSE(move->apply(nullptr)) << move->name();
    EXPECT_TRUE(c.dag().commitEngine().modifiedDecisions().empty()) << move->name();
  }
  EXPECT_EQ(c.random().state(), kSeed);
}

TEST(IntegerMovesTest, FixedDecisionAloneReportsNoChange) {
  MoveContext c = singleModel(2, 2);
  MoveIntSmallFlip flip(1, 1, 1, 0, c.structure(), c.targeting());
  MoveIntFlipToBound bound(1, 0, c.structure(), c.targeting());
  // Even the redraw takes no generator step when the domain holds a single value. Nothing is
  // modified by any of the three moves, so they can run one after another without being settled.
  MoveIntSimpleKFlip simple(1, 1, 0, c.structure(), c.targeting());
  EXPECT_FALSE(flip.apply(nullptr));
  EXPECT_FALSE(bound.apply(nullptr));
  EXPECT_FALSE(simple.apply(nullptr));
  EXPECT_EQ(c.random().state(), kSeed);
}

TEST(IntegerMovesTest, FlipToBoundJumpsToTheOtherBound) {
  MoveContext c = stepModel();
  // From a bound the target is forced, 0 to 5 and 5 to 0, while x2 in the middle may go to either
  // end.
  c.commitValues({{0, 0}, {1, 5}, {2, 2}});
  MoveIntFlipToBound move(1, 0, c.structure(), c.targeting());
  std::set<double> fromMiddle;
  for (int i = 0; i < 200; ++i) {
    if (move.apply(nullptr)) {
      // A true result promises at least one modified decision; at(0) would throw if that promise
      // were broken.
      const NodeIndex d = c.dag().commitEngine().modifiedDecisions().at(0);
      if (d == 0) {
        EXPECT_EQ(c.dag().tValue(0), 5.0);
      }
      if (d == 1) {
        EXPECT_EQ(c.dag().tValue(1), 0.0);
      }
      if (d == 2) fromMiddle.insert(c.dag().tValue(2));
    }
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  EXPECT_EQ(fromMiddle, (std::set<double>{0.0, 5.0}));
}

TEST(IntegerMovesTest, SwapKeepsTheSumAndLeavesBoundsInward) {
  MoveContext c = swapModel();
  // With two decisions at 0 and two at 5, one side of a swap has to rise and the other to fall, so
  // each pair joins a 0 with a 5.
  c.commitValues({{0, 0}, {1, 5}, {2, 0}, {3, 5}});
  MoveIntKSwap move(1, 1, 0, c.structure(), c.targeting());
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(move.apply(nullptr));
    const std::vector<NodeIndex> modified = c.dag().commitEngine().modifiedDecisions();
    ASSERT_EQ(modified.size(), 2u);
    // A swap moves both sides by one: 0 becomes 1 and 5 becomes 4, and the total stays at 10.
    for (NodeIndex d : modified) EXPECT_EQ(c.dag().tValue(d), c.dag().value(d) == 0 ? 1.0 : 4.0);
    EXPECT_EQ(tentativeSum(c.dag(), 0, 4), 10.0);
    move.onOutcome(MoveOutcome::Rejected, false);
  }
}

TEST(IntegerMovesTest, SwapWithSinglePartnerDrawsOnlyTheSample) {
  // Two swap candidates: the sample of one position takes one step, the
  // partner (the only candidate of its direction) none.
  std::vector<ModelRow> rows(2, ModelRow{kind::kInteger, kIntType, 0, 5});
  rows.push_back(ModelRow{kind::kSum, kIntType, -kInf, kInf, {0, 1}});
  MoveContext c(rows, {{2, 0}}, 1, kSeed);
  // x0 is left at 0, so the pair sits at opposite bounds and each side has one possible direction.
  c.commitValues({{1, 5}});
  MoveIntKSwap move(1, 1, 0, c.structure(), c.targeting());
  RandomGenerator replay(kSeed);
  // Stands for the one step of the position sample. Had the partner choice drawn too, the states
  // would differ.
  replay.next();
  ASSERT_TRUE(move.apply(nullptr));
  EXPECT_EQ(c.random().state(), replay.state());
  EXPECT_EQ(c.dag().tValue(0), 1.0);
  EXPECT_EQ(c.dag().tValue(1), 4.0);
  move.onOutcome(MoveOutcome::Rejected, false);
}

TEST(IntegerMovesTest, SwapWithoutAdmissibleSumChangesOnlyTheDecision) {
  // The sum is the second objective; at optimized level 1 only the max
  // above it counts, so the decisions are admissible and their sum is not.
  std::vector<ModelRow> rows(2, ModelRow{kind::kInteger, kIntType, 0, 5});
  rows.push_back(ModelRow{kind::kMax, kIntType, -kInf, kInf, {0, 1}});
  rows.push_back(ModelRow{kind::kSum, kIntType, -kInf, kInf, {0, 1}});
  MoveContext c(rows, {{2, 0}, {3, 0}}, 2, kSeed);
  c.commitValues({{0, 0}, {1, 5}});
  c.dag().setOptimizedPriority(1);
  MoveIntKSwap move(1, 1, 0, c.structure(), c.targeting());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(move.apply(nullptr));
    const std::vector<NodeIndex> modified = c.dag().commitEngine().modifiedDecisions();
    // Without an admissible sum no partner is looked up, so the drawn decision steps inward alone,
    // 0 to 1 or 5 to 4, and apply still reports a change.
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(c.dag().tValue(modified[0]), modified[0] == 0 ? 1.0 : 4.0);
    move.onOutcome(MoveOutcome::Rejected, false);
  }
}

// Each redraw of a domain of fewer than 2^32 values takes one generator
// step, wider domains two; every value lies inside the bounds.
struct RedrawCase {
  double lo;
  double hi;
  // [-3, 3] holds 7 values and takes one step. [0, 4294967296] holds 2^32 + 1 values, just too
  // many for a single step, and takes two.
  std::uint32_t stepsPerDraw;
};

class SimpleFlipRedrawTest : public ::testing::TestWithParam<RedrawCase> {};

TEST_P(SimpleFlipRedrawTest, DrawsInsideTheWholeDomain) {
  const RedrawCase& p = GetParam();
  MoveContext c = singleModel(p.lo, p.hi);
  MoveIntSimpleKFlip move(1, 1, 0, c.structure(), c.targeting());
  RandomGenerator replay(kSeed);
  std::set<double> seen;
  // Both extremes start at the opposite bound so that the first draw replaces them.
  double smallest = p.hi;
  double largest = p.lo;
  for (int i = 0; i < 400; ++i) {
    // The result is ignored because a redraw may land on the current value, and the step count
    // must hold for that case too.
    move.apply(nullptr);
    const double x = c.dag().tValue(0);
    // Keeps the replay in lockstep, so a wrong count is caught at the very draw where it happens.
    for (std::uint32_t s = 0; s < p.stepsPerDraw; ++s) replay.next();
    ASSERT_EQ(c.random().state(), replay.state());
    ASSERT_GE(x, p.lo);
    ASSERT_LE(x, p.hi);
    ASSERT_EQ(x, std::trunc(x));
    seen.insert(x);
    smallest = std::min(smallest, x);
    largest = std::max(largest, x);
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  // The number of integers is the width plus one: -3 to 3 has width 6 and 7 values. That is few
  // enough for 400 draws to be expected to hit each one.
  const double width = p.hi - p.lo;
  if (width < 100) {
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(width) + 1);  // every value comes
  } else {
    EXPECT_GT(seen.size(), 390u);  // no collapse onto a few values
    // Wide domains cannot be covered value by value, so the draws must reach the lowest and the
    // highest eighth instead. Adding a mere 32 random bits to the lower bound of the widest domain
    // would stay near one end and fail here.
    EXPECT_LT(smallest, p.lo + width / 8);
    EXPECT_GT(largest, p.hi - width / 8);
  }
}

// Halving the 64-bit limits gives about -2^62 to 2^62, a width near 2^63. The upper limit 2^62 - 1
// has no exact double and rounds to 2^62.
INSTANTIATE_TEST_SUITE_P(
    Domains, SimpleFlipRedrawTest,
    ::testing::Values(RedrawCase{-3, 3, 1}, RedrawCase{0, 4294967296.0, 2},
                      RedrawCase{static_cast<double>(std::numeric_limits<std::int64_t>::min() / 2),
                                 static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2), 2}));

TEST(IntegerMovesTest, TargetedProposalReplacesOneSample) {
  MoveContext c = stepModel();
  int requests = 0;
  c.targeting().addOptimModule(std::make_unique<FixedProposal>(2, 4, &requests));
  MoveIntSmallFlip move(1, 1, 1, 100, c.structure(), c.targeting());
  RandomGenerator replay(kSeed);
  // A rate of 100 still costs the percent draw, although its outcome is certain.
  replay.next();  // the percent draw; k - 1 = 0 positions are sampled
  ASSERT_TRUE(move.apply(nullptr));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(c.random().state(), replay.state());
  EXPECT_EQ(c.dag().commitEngine().modifiedDecisions(), std::vector<NodeIndex>{2});
  // The proposed value 4 is applied directly, with no direction drawn, which is why the replay
  // needs no second step.
  EXPECT_EQ(c.dag().tValue(2), 4.0);
  move.onOutcome(MoveOutcome::Rejected, false);
}

TEST(IntegerMovesTest, ProposalOfABooleanIsIgnored) {
  MoveContext c = stepModel();
  int requests = 0;
  c.targeting().addOptimModule(std::make_unique<FixedProposal>(kBool, 1, &requests));
  MoveIntSimpleKFlip move(2, 1, 100, c.structure(), c.targeting());
  for (int i = 0; i < 20; ++i) {
    move.apply(nullptr);
    for (NodeIndex d : c.dag().commitEngine().modifiedDecisions()) EXPECT_NE(d, kBool);
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  // Shows that the module was asked in each round, so the boolean stayed untouched because its
  // proposal was dropped and not because targeting was skipped.
  EXPECT_EQ(requests, 20);
}

TEST(IntegerMovesTest, RateZeroNeverAsksTargeting) {
  MoveContext c = stepModel();
  int requests = 0;
  // The proposal is a usable one, a free integer with a value inside its bounds, so a zero count
  // can only mean that the module was not consulted.
  c.targeting().addOptimModule(std::make_unique<FixedProposal>(0, 3, &requests));
  MoveIntSmallFlip move(1, 2, 1, 0, c.structure(), c.targeting());
  for (int i = 0; i < 20; ++i) {
    move.apply(nullptr);
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  EXPECT_EQ(requests, 0);
}

// A fixed sequence of attempts of every integer and exchange move, judged
// by a fixed pattern, replays to the same generator state and values.
TEST(IntegerMovesTest, FixedSequencePinsGeneratorState) {
  MoveContext c = swapModel(12345);
  c.commitValues({{0, 1}, {1, 4}, {2, 0}, {3, 5}});
  // The order of this list is part of the pinned result, since the moves share one generator and
  // each starts from the values its predecessors left.
  std::vector<std::unique_ptr<Move>> moves;
  moves.push_back(std::make_unique<MoveIntSmallFlip>(1, 2, 1, 0, c.structure(), c.targeting()));
  moves.push_back(std::make_unique<MoveIntSimpleKFlip>(2, 1, 0, c.structure(), c.targeting()));
  moves.push_back(std::make_unique<MoveIntKSwap>(1, 1, 0, c.structure(), c.targeting()));
  moves.push_back(std::make_unique<MoveIntFlipToBound>(1, 0, c.structure(), c.targeting()));
  moves.push_back(std::make_unique<MoveIntKExchange>(1, 1, 0, c.structure(), c.targeting()));
  moves.push_back(std::make_unique<MoveIntKExchangeRelatives>(1, 1, 1, 0, c.structure(), c.targeting()));
  moves.push_back(std::make_unique<MoveIntKExchangeSum>(1, 1, 0, c.structure(), c.targeting()));
  int attempt = 0;
  for (int round = 0; round < 5; ++round) {
    for (const auto& move : moves) {
      const bool changed = move->apply(nullptr);
      // Of three consecutive attempts the first two are accepted if they changed something and the
      // third is rejected. Seven moves per round is no multiple of three, so the pattern shifts:
      // the first move gets attempts 0, 7, 14, 21 and 28, of which 14 is rejected.
      move->onOutcome(changed && attempt % 3 != 2 ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
      ++attempt;
    }
  }
  // Depends on the seed, the start values, the order of the moves and each single draw over 35
  // attempts. One extra or missing draw in any move is enough to change it.
  EXPECT_EQ(c.random().state(), 916455794u);
  EXPECT_EQ((std::vector<double>{c.dag().value(0), c.dag().value(1), c.dag().value(2), c.dag().value(3)}),
            (std::vector<double>{5, 5, 1, 3}));
}

}  // namespace
}  // namespace vorlan
