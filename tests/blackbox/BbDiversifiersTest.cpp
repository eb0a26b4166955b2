// The diversifier and initializer lists, the neighbourhood helpers of the
// integer diversifier, and the integer diversifier itself against a
// brute-force search of the same neighbourhood on small random problems with
// fitted surrogates.
#include "blackbox/BbDiversifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BbDiversifierTestModel.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbInitializers.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "model/BArguments.h"
#include "model/BNativeFunctionData.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_diversifiers_test {

using bb_diversifier_model::Arg;
using bb_diversifier_model::ArgSpec;
using bb_diversifier_model::Optimizer;
using bb_diversifier_model::UserModel;

// Stands for an evaluation value that makes a point invalid, for an open argument bound, and for
// the worst starting value of a minimized objective.
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- the lists ---

TEST(BbDiversifiersTest, AFloatArgumentLeavesOnlyTheGlobalDiversifier) {
  // One float argument is enough to drop the integer diversifier, even though the other argument
  // is an integer.
  UserModel user({{Arg::Int, 0, 4}, {Arg::Float, 0, 1}});
  Optimizer o(user.model);
  // The box and the manager are null until build() runs, so it has to come before the two are
  // dereferenced in the call below.
  o.build();
  const BbDiversifierList list = buildDiversifiers(o.problem, *o.box, o.outer.parameters(), *o.manager, o.generator);
  ASSERT_EQ(list.diversifiers.size(), 1u);
  EXPECT_EQ(list.diversifiers[0]->name(), "HostileBrothers");
  EXPECT_NE(dynamic_cast<DiversifierHostileBrothers*>(list.diversifiers[0].get()), nullptr);
  EXPECT_EQ(list.globalIndex, 0u);
  // With one entry in the list the local index falls back to the global one, so both indices stay
  // valid positions.
  EXPECT_EQ(list.localIndex, 0u);
}

TEST(BbDiversifiersTest, IntegerAndBooleanArgumentsAddTheIntegerDiversifierAtIndexOne) {
  UserModel user({{Arg::Int, 0, 4}, {Arg::Bool}});
  Optimizer o(user.model);
  o.build();
  const BbDiversifierList list = buildDiversifiers(o.problem, *o.box, o.outer.parameters(), *o.manager, o.generator);
  ASSERT_EQ(list.diversifiers.size(), 2u);
  EXPECT_EQ(list.diversifiers[0]->name(), "HostileBrothers");
  EXPECT_EQ(list.diversifiers[1]->name(), "Integer");
  const auto* integer = dynamic_cast<DiversifierInteger*>(list.diversifiers[1].get());
  ASSERT_NE(integer, nullptr);
  // The integer range 0..4 has width 4 and the boolean width 1; the larger one counts and is still
  // below the cap of 5.
  EXPECT_EQ(integer->maxRadius(), 4u);
  // Holds one flag per objective. The default options add no second objective, so the minimized
  // call is the sole entry.
  EXPECT_EQ(integer->objectiveIsMinimized(), std::vector<bool>{true});
  EXPECT_EQ(list.globalIndex, 0u);
  EXPECT_EQ(list.localIndex, 1u);
}

TEST(BbDiversifiersTest, InitializersAreRandomThenLocalWithBudgetsHundredTimesDAndD) {
  UserModel user({{Arg::Int, 0, 4}, {Arg::Float, 0, 1}, {Arg::Bool}});
  Optimizer o(user.model);
  // No build() here: the initializers take the problem, the parameters and the generator, but
  // neither the search box nor the surrogates.
  const auto list = buildInitializers(o.problem, o.outer.parameters(), o.generator);
  ASSERT_EQ(list.size(), 2u);
  const auto* random = dynamic_cast<RandomInitializer*>(list[0].get());
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->name, "Random");
  // Three arguments give 100 * 3 = 300 failures for the random initializer and 3 for the local one
  // below.
  EXPECT_EQ(random->failureBudget, 300u);
  // Compares addresses, not values: the initializer must draw from the optimizer's own random
  // sequence, so that its draws advance the shared state.
  EXPECT_EQ(random->generatorState, o.generator.stateWord());
  EXPECT_EQ(random->problem, &o.problem);
  const auto* local = dynamic_cast<LsInitializer*>(list[1].get());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->name, "LS");
  EXPECT_EQ(local->failureBudget, 3u);
  EXPECT_EQ(local->parameters, &o.outer.parameters());
}

TEST(BbDiversifiersTest, WithoutABestPointBothDiversifiersReturnTheEmptyPoint) {
  UserModel user({{Arg::Int, 0, 4}, {Arg::Int, -2, 2}});
  Optimizer o(user.model);
  o.build();
  // An evaluated point that violates nothing but is invalid leaves no best.
  o.problem.function()->registerEvaluation(FunctionPoint({1.0, 1.0}, {kInf}));
  // Precondition of the test. registerEvaluation is called directly, without the noteEvaluation
  // step that Optimizer::evaluate adds, and the infinite value must not become the best point.
  ASSERT_EQ(o.problem.function()->bestIndex, kBbNone);
  // stateWord() returns a pointer, so the word is copied here to be compared after both
  // diversifiers have run.
  const std::uint32_t state = *o.generator.stateWord();
  BbDiversifierList list = buildDiversifiers(o.problem, *o.box, o.outer.parameters(), *o.manager, o.generator);
  ASSERT_EQ(list.diversifiers.size(), 2u);
  for (const auto& diversifier : list.diversifiers) {
    SCOPED_TRACE(diversifier->name());
    const SolutionPoint point = diversifier->diversify();
    EXPECT_TRUE(point.coordinates.empty());
    EXPECT_EQ(point.status, kPointNotAssessed);
  }
  // Giving up for lack of a best point must not consume a random number, or later draws of the run
  // would shift.
  EXPECT_EQ(*o.generator.stateWord(), state);
}

// A set with no fitted member (too few fitting points) cannot predict: both
// diversifiers then find nothing instead of failing.
TEST(BbDiversifiersTest, WithoutFittedSurrogatesTheDiversifiersFindNothing) {
  // The black-box constraint makes the surrogate necessary for judging constraints as well as for
  // the objective. The value 1.0 registered below satisfies the floor of -5, so a best point
  // exists and the missing fit is what remains to stop the search.
  UserModel::Options options;
  options.callConstraint = true;
  options.callFloor = -5.0;
  UserModel user({{Arg::Int, 0, 4}, {Arg::Int, -2, 2}}, options);
  Optimizer o(user.model);
  o.build();
  o.evaluate({1, 1}, 1.0);
  ASSERT_NE(o.problem.function()->bestIndex, kBbNone);
  o.fit();  // one point: fewer than any member needs
  ASSERT_FALSE(o.manager->set(0).hasCurrent());
  BbDiversifierList list = buildDiversifiers(o.problem, *o.box, o.outer.parameters(), *o.manager, o.generator);
  for (const auto& diversifier : list.diversifiers) {
    SCOPED_TRACE(diversifier->name());
    const SolutionPoint point = diversifier->diversify();
    EXPECT_TRUE(point.coordinates.empty());
    EXPECT_EQ(point.status, kPointNotAssessed);
  }
}

// --- maxRadius ---

struct RadiusCase {
  // Names the case in the failure trace; bounds holds one (lower, upper) pair per argument.
  const char* text;
  std::vector<std::pair<double, double>> bounds;
  std::uint32_t expected;
};

TEST(BbDiversifiersTest, MaxRadiusIsTheLargestIntegerWidthCappedAtFive) {
  // Bounds are rounded inward with a small tolerance before the width is taken: [0.5, 3.2] becomes
  // 1..3, width 2, while [0.0000005, 2.9999995] still becomes 0..3, width 3. An empty range counts
  // as width 0, so {3, 1} beside {0, 2} gives 2. Infinite and huge bounds must reach the cap
  // without overflowing an integer.
  const RadiusCase cases[] = {
      {"one range of width 3", {{0, 3}}, 3},
      {"the largest width counts", {{0, 1}, {-1, 1}, {5, 5}}, 2},
      {"booleans", {{0, 1}, {0, 1}}, 1},
      {"capped at 5", {{0, 10}}, 5},
      {"exactly 5", {{-2, 3}}, 5},
      {"infinite lower bound", {{-kInf, 0}}, 5},
      {"infinite upper bound", {{0, 1}, {0, kInf}}, 5},
      {"fractional bounds rounded inward", {{0.5, 3.2}}, 2},
      {"rounding tolerance", {{0.0000005, 2.9999995}}, 3},
      {"a fixed argument", {{2, 2}}, 0},
      {"unordered bounds are empty", {{3, 1}}, 0},
      {"an empty range next to a real one", {{3, 1}, {0, 2}}, 2},
      {"huge finite range", {{-1e300, 1e300}}, 5},
  };
  // The model merely supplies a function object; each case overwrites its argument bounds, so the
  // declared range 0..1 plays no part.
  UserModel user({{Arg::Int, 0, 1}});
  Optimizer o(user.model);
  BbFunction& f = *o.problem.function();
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.text);
    f.argumentLower.clear();
    f.argumentUpper.clear();
    for (const auto& [lo, hi] : c.bounds) {
      f.argumentLower.push_back(lo);
      f.argumentUpper.push_back(hi);
    }
    EXPECT_EQ(bbMaxNeighbourhoodRadius(f), c.expected);
  }
  // Without arguments the maximum runs over nothing and stays 0.
  f.argumentLower.clear();
  f.argumentUpper.clear();
  EXPECT_EQ(bbMaxNeighbourhoodRadius(f), 0u);
}

TEST(BbDiversifiersTest, TheIntegerDiversifierTakesItsRadiusFromTheFunctionBounds) {
  // Here the bounds come from the model's declared domains instead of being written into the
  // function. Two fixed arguments give radius 0, which leaves no neighbourhood to search.
  const std::pair<std::vector<ArgSpec>, std::uint32_t> cases[] = {
      {{{Arg::Bool}, {Arg::Bool}, {Arg::Bool}}, 1},
      {{{Arg::Int, -1, 1}, {Arg::Bool}}, 2},
      {{{Arg::Int, 0, 100}}, 5},
      {{{Arg::Int, 3, 3}, {Arg::Int, 7, 7}}, 0},
  };
  for (const auto& [args, expected] : cases) {
    UserModel user(args);
    Optimizer o(user.model);
    o.build();
    const DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator,
                                     o.outer.parameters(), *o.manager);
    EXPECT_EQ(integer.maxRadius(), expected);
    EXPECT_EQ(integer.name(), "Integer");
  }
}

// --- the neighbourhood helpers ---

std::vector<BbIntRange> widths(const std::vector<std::int64_t>& w) {
  std::vector<BbIntRange> ranges;
  // Both ends are inclusive, hence the -1: width 3 gives -3..-1. Starting below zero checks that
  // the count depends on the width and not on the upper end alone.
  for (std::int64_t x : w) ranges.push_back({-3, -3 + x - 1});
  return ranges;
}

TEST(BbDiversifiersTest, TheCountIsTheProductOfTheWidthsCappedAtTheSampleSize) {
  struct Case {
    const char* text;
    std::vector<BbIntRange> ranges;
    std::uint32_t expected;
  };
  // A result equal to the sample size means the neighbourhood is sampled, a smaller one that it is
  // enumerated. The product may stop early: 7143 * 7 = 50,001 already passes the cap before the
  // factor 11 is used. An empty range makes the whole count 0, even beside a non-empty one.
  const Case cases[] = {
      {"no argument", {}, 1},
      {"one point", widths({1, 1, 1}), 1},
      {"a product", widths({3, 5, 7}), 105},
      {"49,999 points are enumerated", widths({49999}), 49999},
      {"49,998 as a product", widths({2, 24999}), 49998},
      {"exactly 50,000 points are sampled", widths({50000}), kBbNeighbourhoodSampleSize},
      {"50,000 as a product", widths({200, 250}), kBbNeighbourhoodSampleSize},
      {"a partial product above the cap", widths({50001, 1}), kBbNeighbourhoodSampleSize},
      {"the cap stops the product", widths({7143, 7, 11}), kBbNeighbourhoodSampleSize},
      {"15 booleans: 32,768 enumerated", widths(std::vector<std::int64_t>(15, 2)), 32768},
      {"16 booleans: 65,536 sampled", widths(std::vector<std::int64_t>(16, 2)), kBbNeighbourhoodSampleSize},
      {"an empty range", {{0, 3}, {2, 1}}, 0},
      {"an infinite range", {{kIntMinusInfinity, kIntPlusInfinity}}, kBbNeighbourhoodSampleSize},
  };
  // The widths in the table lie just below and just above this value, so a change of the constant
  // means new cases as well.
  EXPECT_EQ(kBbNeighbourhoodSampleSize, 50000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bbNeighbourhoodCount(c.ranges), c.expected);
  }
}

TEST(BbDiversifiersTest, TheEnumerationVisitsEveryPointOnceFirstArgumentFastest) {
  const std::vector<BbIntRange> ranges{{-1, 1}, {4, 5}, {0, 0}, {2, 5}};
  // The widths are 3, 2, 1 and 4, and 3 * 2 * 1 * 4 = 24.
  const std::uint32_t count = bbNeighbourhoodCount(ranges);
  ASSERT_EQ(count, 24u);
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 0), (std::vector<double>{-1, 4, 0, 2}));
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 1), (std::vector<double>{0, 4, 0, 2}));
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 3), (std::vector<double>{-1, 5, 0, 2}));
  // The index is split like a number with mixed digits, lowest digit first: 6 = 0 + 3 * 2, so the
  // first coordinate is at offset 0; 2 = 0 + 2 * 1 leaves the second at offset 0; the third has
  // one value; the remaining 1 moves the fourth from 2 to 3.
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 6), (std::vector<double>{-1, 4, 0, 3}));
  std::set<std::vector<double>> seen;
  for (std::uint32_t u = 0; u < count; ++u) {
    const std::vector<double> x = bbEnumeratedNeighbour(ranges, u);
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_GE(x[i], static_cast<double>(ranges[i].lower));
      EXPECT_LE(x[i], static_cast<double>(ranges[i].upper));
    }
    seen.insert(x);
  }
  // As many distinct points as indices, each within its ranges, means that no point is repeated
  // and none is left out.
  EXPECT_EQ(seen.size(), count);
}

TEST(BbDiversifiersTest, IntRangesRoundInwardWithTheTolerance) {
  // Each kind of empty range is reported in one form, 1..-1: no integer between 0.6 and 0.7,
  // reversed ends, or a NaN end. The tolerance pulls -0.9999995 to -1, where a plain ceiling would
  // give 0.
  const struct {
    double lo, hi;
    std::int64_t expectedLo, expectedHi;
  } cases[] = {
      {0, 3, 0, 3},
      {0.5, 3.5, 1, 3},
      {-0.9999995, 1.9999995, -1, 2},
      {0.6, 0.7, 1, -1},
      {2, 1, 1, -1},
      {-kInf, kInf, kIntMinusInfinity, kIntPlusInfinity},
      {std::nan(""), 1, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.hi));
    const BbIntRange r = bbIntRangeOf(c.lo, c.hi);
    EXPECT_EQ(r.lower, c.expectedLo);
    EXPECT_EQ(r.upper, c.expectedHi);
  }
}

TEST(BbDiversifiersTest, CandidatesRankByStatusThenViolationsThenAmount) {
  const struct {
    const char* text;
    std::int32_t status;
    std::uint32_t violations;
    double amount;
    BbCandidateRank expected;
  } cases[] = {
      // Against a best with status 1, 2 violations, amount 0.5.
      {"smaller status", 0, 5, 9.0, BbCandidateRank::Better},
      {"larger status", 2, 0, 0.0, BbCandidateRank::Worse},
      {"fewer violations", 1, 1, 9.0, BbCandidateRank::Better},
      {"more violations", 1, 3, 0.0, BbCandidateRank::Worse},
      {"smaller amount", 1, 2, 0.4, BbCandidateRank::Better},
      {"larger amount", 1, 2, 0.6, BbCandidateRank::Worse},
      {"equal amount", 1, 2, 0.5, BbCandidateRank::Tied},
      {"amount within the tolerance", 1, 2, 0.5 - 1.5e-6, BbCandidateRank::Tied},
      {"amount just beyond the tolerance", 1, 2, 0.5 - 2.5e-6, BbCandidateRank::Better},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bbRankCandidate(c.status, c.violations, c.amount, 1, 2, 0.5), c.expected);
  }
  // The initial best: status 2, every constraint violated, amount +inf.
  EXPECT_EQ(bbRankCandidate(0, 0, 0.0, 2, 3, kInf), BbCandidateRank::Better);
  // Two infinite amounts must tie. Their difference is NaN, so a test of the difference alone
  // would not find them equal.
  EXPECT_EQ(bbRankCandidate(1, 3, kInf, 1, 3, kInf), BbCandidateRank::Tied);
}

TEST(BbDiversifiersTest, ATiedCandidateWinsAtTheFirstObjectiveThatDiffers) {
  // The first objective is minimized, the second maximized. In the case {2 + 1e-6, 5} against {2,
  // 4} the first pair is skipped as equal and 5 > 4 decides. If no objective differs the answer is
  // false, so the earlier candidate keeps its place.
  const std::vector<bool> minMax{true, false};
  const struct {
    const char* text;
    std::vector<double> values;
    std::vector<double> best;
    bool expected;
  } cases[] = {
      {"smaller first, minimized", {1, 0}, {2, 9}, true},
      {"larger first, minimized", {3, 9}, {2, 0}, false},
      {"first equal, larger second, maximized", {2, 5}, {2, 4}, true},
      {"first equal, smaller second, maximized", {2, 3}, {2, 4}, false},
      {"first within tolerance decides nothing", {2 + 1e-6, 5}, {2, 4}, true},
      {"all within tolerance", {2, 4 + 1e-6}, {2, 4}, false},
      {"against the initial worst values", {1e300, -1e300}, {kInf, -kInf}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bbTiedCandidateWins(c.values, c.best, minMax), c.expected);
  }
}

// --- the integer diversifier ---

// Every candidate of the neighbourhood of the best point was evaluated: the
// radius grows; with nothing left up to maxRadius the result is empty.
TEST(BbDiversifiersTest, AnExhaustedNeighbourhoodGrowsTheRadiusThenGivesTheEmptyPoint) {
  {
    // The best point is 1. Radius 1 covers 0..2, all evaluated; radius 2, cut to the domain, adds
    // 3, the one candidate left. The expected point therefore does not depend on what the
    // surrogate predicts.
    UserModel user({{Arg::Int, 0, 3}});
    Optimizer o(user.model);
    o.build();
    o.evaluate({1}, 0.0);
    o.evaluate({0}, 1.0);
    o.evaluate({2}, 1.0);
    o.fit();
    DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator, o.outer.parameters(),
                               *o.manager);
    ASSERT_EQ(integer.maxRadius(), 3u);
    const SolutionPoint point = integer.diversify();
    EXPECT_EQ(point.coordinates, std::vector<double>{3});
    EXPECT_EQ(point.status, kPointFeasible);
  }
  {
    // The best point is (1, 0) with value 1. Radius 1 already spans all four points of the domain
    // and is also the maximum for booleans, so there is no larger radius to try.
    UserModel user({{Arg::Bool}, {Arg::Bool}});
    Optimizer o(user.model);
    o.build();
    o.evaluate({0, 0}, 3.0);
    o.evaluate({1, 0}, 1.0);
    o.evaluate({0, 1}, 2.0);
    o.evaluate({1, 1}, 4.0);
    o.fit();
    DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator, o.outer.parameters(),
                               *o.manager);
    const SolutionPoint point = integer.diversify();
    EXPECT_TRUE(point.coordinates.empty());
    EXPECT_EQ(point.status, kPointNotAssessed);
  }
}

// With 15 booleans the whole domain is enumerated (no draw); with 16 it is
// sampled with exactly 50,000 points of 16 draws each. Only RBF surrogates,
// whose predictions draw nothing.
TEST(BbDiversifiersTest, BooleanDomainsAreEnumeratedUpToFifteenAndSampledFromSixteen) {
  for (const std::uint32_t d : {15u, 16u}) {
    SCOPED_TRACE(d);
    UserModel user(std::vector<ArgSpec>(d, ArgSpec{Arg::Bool}));
    Optimizer o(user.model, 11);
    o.outer.parameters().setBool("bbWeightedKnnSurrogate", false);
    o.outer.parameters().setBool("bbMeanKnnSurrogate", false);
    o.build();
    // A separate generator picks the evaluated points, so that the optimizer's own state is left
    // to the code under test.
    std::mt19937 rng(d);
    for (std::uint32_t k = 0; k < d + 4; ++k) {
      std::vector<double> x(d);
      double value = 0;
      for (std::uint32_t i = 0; i < d; ++i) {
        x[i] = static_cast<double>(rng() % 2);
        // Argument i has weight i + 1, so that the arguments differ in effect: setting just the
        // first and the third gives 1 + 3 = 4.
        value += x[i] * static_cast<double>(i + 1);
      }
      // Random points may repeat; a repeated one is skipped and not replaced, so d + 4 is an upper
      // limit on the evaluations.
      if (!o.problem.function()->isAlreadyEvaluated(Point(x))) o.evaluate(x, value);
    }
    o.fit();
    DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator, o.outer.parameters(),
                               *o.manager);
    // Radius 1 around any boolean point covers both values of each argument, so the neighbourhood
    // is the whole domain: 32,768 points for d = 15 and 65,536 for d = 16, on either side of the
    // sampling limit.
    ASSERT_EQ(integer.maxRadius(), 1u);
    // Read after the fit, so that the comparison covers the draws of diversify() alone.
    std::uint32_t expectedState = *o.generator.stateWord();
    if (d == 16) {
      // Seeding with the current state word continues the same sequence on a second generator.
      // Advancing it by 50,000 * 16 = 800,000 draws gives the expected state without touching the
      // optimizer's generator.
      RandomGenerator replay(expectedState);
      for (std::uint32_t k = 0; k < kBbNeighbourhoodSampleSize * d; ++k) replay.next();
      expectedState = *replay.stateWord();
    }
    const SolutionPoint point = integer.diversify();
    EXPECT_EQ(point.status, kPointFeasible);
    EXPECT_EQ(point.coordinates.size(), d);
    // The solution point is converted to the call's arguments first, since evaluations are
    // registered in those coordinates.
    EXPECT_FALSE(o.problem.function()->isAlreadyEvaluated(o.problem.toFunctionPoint(point)));
    EXPECT_EQ(*o.generator.stateWord(), expectedState);
  }
}

// On kNN surrogates, whose flat predictions tie often, so that the
// tie-breaking rules and the analytic second objective decide.
TEST(BbDiversifiersTest, TheIntegerDiversifierFindsTheBruteForceBestOfTheNeighbourhood) {
  // The helper checks each instance itself and returns how many yielded a neighbour. Instances
  // without a best point, a fitted surrogate or an admissible candidate are not counted, so the
  // floor of 35 out of 60 keeps the test from passing with hardly any comparison made.
  EXPECT_GE(bb_diversifier_model::runIntegerOracle(84115, 60, true), 35);
}

}  // namespace bb_diversifiers_test
}  // namespace vorlan
