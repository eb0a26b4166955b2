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
#include "solver/BCorvane.h"
#include "solver/BParameters.h"

namespace vorlan {
namespace bb_diversifiers_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

double neverCalledHost(BSolver*, const BArguments*, void*) { return 0.0; }

// Argument kinds of the test models.
enum class Arg { Float, Int, Bool };

struct ArgSpec {
  Arg kind;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
};

// A user model around one surrogate-enabled call of a double host function
// on the given arguments. The call is the first objective (minimized);
// optional extras: an analytic second objective sum(x) (minimized or
// maximized), a model constraint sum(x) <= sumLimit, and a black-box
// constraint call >= callFloor.
struct UserModel {
  struct Options {
    bool secondObjective = false;
    bool secondMinimized = true;
    bool sumConstraint = false;
    std::int64_t sumLimit = 0;
    bool callConstraint = false;
    double callFloor = 0.0;
  };

  explicit UserModel(const std::vector<ArgSpec>& args) : UserModel(args, Options{}) {}
  UserModel(const std::vector<ArgSpec>& args, const Options& options) {
    BModel& m = model;
    for (const ArgSpec& a : args) {
      std::uint32_t e = 0;
      if (a.kind == Arg::Bool) {
        e = m.createExpression(op::kBool);
      } else if (a.kind == Arg::Int) {
        e = m.createExpression(op::kInt);
        m.addOperand(e, m.intConstant(a.lower));
        m.addOperand(e, m.intConstant(a.upper));
      } else {
        e = m.createExpression(op::kFloat);
        m.addOperand(e, m.doubleConstant(static_cast<double>(a.lower)));
        m.addOperand(e, m.doubleConstant(static_cast<double>(a.upper)));
      }
      decisions.push_back(e);
    }
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = m.createDoubleExternalFunction(nullptr, neverCalledHost, nullptr, std::move(settings));
    call = m.createExpression(op::kCall);
    m.addOperand(call, f);
    for (std::uint32_t e : decisions) m.addOperand(call, e);
    m.addObjective(call, ObjectiveDirection::Minimize);
    const std::uint32_t total = m.createExpression(op::kSum);
    for (std::uint32_t e : decisions) m.addOperand(total, e);
    if (options.secondObjective) {
      m.addObjective(total, options.secondMinimized ? ObjectiveDirection::Minimize : ObjectiveDirection::Maximize);
    }
    if (options.sumConstraint) {
      const std::uint32_t c = m.createExpression(op::kLeq);
      m.addOperand(c, total);
      m.addOperand(c, m.intConstant(options.sumLimit));
      m.addConstraint(c);
    }
    if (options.callConstraint) {
      const std::uint32_t c = m.createExpression(op::kGeq);
      m.addOperand(c, call);
      m.addOperand(c, m.doubleConstant(options.callFloor));
      m.addConstraint(c);
    }
    m.close();
  }

  BModel model;
  std::vector<std::uint32_t> decisions;
  std::uint32_t call = 0;
};

// The optimizer-side objects over a user model: the problem, the generator,
// the box, the manager, with outer parameters the test may change before
// the manager is built.
struct Optimizer {
  explicit Optimizer(const BModel& user, std::uint32_t seed = 7) : problem(user), generator(seed) {}

  void build() {
    box = std::make_unique<BbSearchBox>(problem, generator.stateWord());
    manager = std::make_unique<SurrogateManager>(problem, *box, outer.parameters(), generator);
  }

  // Registers an evaluation at `coordinates` with value `value` and updates
  // the best point as the loop does.
  void evaluate(const std::vector<double>& coordinates, double value) {
    const FunctionPoint point(coordinates, {value});
    problem.function()->registerEvaluation(point);
    problem.noteEvaluation(problem.toSolutionPoint(point));
  }

  // Fits and ranks every set on the selected points.
  void fit() {
    const std::vector<const FunctionPoint*> points = manager->selectFitPoints();
    for (const auto& set : manager->sets()) set->fitAndRank(points);
  }

  BCorvane outer;
  BbProblem problem;
  RandomGenerator generator;
  std::unique_ptr<BbSearchBox> box;
  std::unique_ptr<SurrogateManager> manager;
};

std::string coordinatesText(const std::vector<double>& x) {
  std::ostringstream out;
  out << "(";
  for (std::size_t i = 0; i < x.size(); ++i) out << (i ? ", " : "") << x[i];
  out << ")";
  return out.str();
}

// --- the lists ---

TEST(BbDiversifiersTest, AFloatArgumentLeavesOnlyTheGlobalDiversifier) {
  UserModel user({{Arg::Int, 0, 4}, {Arg::Float, 0, 1}});
  Optimizer o(user.model);
  o.build();
  const BbDiversifierList list = buildDiversifiers(o.problem, *o.box, o.outer.parameters(), *o.manager, o.generator);
  ASSERT_EQ(list.diversifiers.size(), 1u);
  EXPECT_EQ(list.diversifiers[0]->name(), "HostileBrothers");
  EXPECT_NE(dynamic_cast<DiversifierHostileBrothers*>(list.diversifiers[0].get()), nullptr);
  EXPECT_EQ(list.globalIndex, 0u);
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
  EXPECT_EQ(integer->maxRadius(), 4u);
  EXPECT_EQ(integer->objectiveIsMinimized(), std::vector<bool>{true});
  EXPECT_EQ(list.globalIndex, 0u);
  EXPECT_EQ(list.localIndex, 1u);
}

TEST(BbDiversifiersTest, InitializersAreRandomThenLocalWithBudgetsHundredTimesDAndD) {
  UserModel user({{Arg::Int, 0, 4}, {Arg::Float, 0, 1}, {Arg::Bool}});
  Optimizer o(user.model);
  const auto list = buildInitializers(o.problem, o.outer.parameters(), o.generator);
  ASSERT_EQ(list.size(), 2u);
  const auto* random = dynamic_cast<RandomInitializer*>(list[0].get());
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->name, "Random");
  EXPECT_EQ(random->failureBudget, 300u);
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
  ASSERT_EQ(o.problem.function()->bestIndex, kBbNone);
  const std::uint32_t state = *o.generator.stateWord();
  BbDiversifierList list = buildDiversifiers(o.problem, *o.box, o.outer.parameters(), *o.manager, o.generator);
  ASSERT_EQ(list.diversifiers.size(), 2u);
  for (const auto& diversifier : list.diversifiers) {
    SCOPED_TRACE(diversifier->name());
    const SolutionPoint point = diversifier->diversify();
    EXPECT_TRUE(point.coordinates.empty());
    EXPECT_EQ(point.status, kPointNotAssessed);
  }
  EXPECT_EQ(*o.generator.stateWord(), state);
}

// --- maxRadius ---

struct RadiusCase {
  const char* text;
  std::vector<std::pair<double, double>> bounds;
  std::uint32_t expected;
};

TEST(BbDiversifiersTest, MaxRadiusIsTheLargestIntegerWidthCappedAtFive) {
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
  f.argumentLower.clear();
  f.argumentUpper.clear();
  EXPECT_EQ(bbMaxNeighbourhoodRadius(f), 0u);
}

TEST(BbDiversifiersTest, TheIntegerDiversifierTakesItsRadiusFromTheFunctionBounds) {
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
  for (std::int64_t x : w) ranges.push_back({-3, -3 + x - 1});
  return ranges;
}

TEST(BbDiversifiersTest, TheCountIsTheProductOfTheWidthsCappedAtTheSampleSize) {
  struct Case {
    const char* text;
    std::vector<BbIntRange> ranges;
    std::uint32_t expected;
  };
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
  EXPECT_EQ(kBbNeighbourhoodSampleSize, 50000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bbNeighbourhoodCount(c.ranges), c.expected);
  }
}

TEST(BbDiversifiersTest, TheEnumerationVisitsEveryPointOnceFirstArgumentFastest) {
  const std::vector<BbIntRange> ranges{{-1, 1}, {4, 5}, {0, 0}, {2, 5}};
  const std::uint32_t count = bbNeighbourhoodCount(ranges);
  ASSERT_EQ(count, 24u);
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 0), (std::vector<double>{-1, 4, 0, 2}));
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 1), (std::vector<double>{0, 4, 0, 2}));
  EXPECT_EQ(bbEnumeratedNeighbour(ranges, 3), (std::vector<double>{-1, 5, 0, 2}));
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
  EXPECT_EQ(seen.size(), count);
}

TEST(BbDiversifiersTest, IntRangesRoundInwardWithTheTolerance) {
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
  EXPECT_EQ(bbRankCandidate(1, 3, kInf, 1, 3, kInf), BbCandidateRank::Tied);
}

TEST(BbDiversifiersTest, ATiedCandidateWinsAtTheFirstObjectiveThatDiffers) {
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
    std::mt19937 rng(d);
    for (std::uint32_t k = 0; k < d + 4; ++k) {
      std::vector<double> x(d);
      double value = 0;
      for (std::uint32_t i = 0; i < d; ++i) {
        x[i] = static_cast<double>(rng() % 2);
        value += x[i] * static_cast<double>(i + 1);
      }
      if (!o.problem.function()->isAlreadyEvaluated(Point(x))) o.evaluate(x, value);
    }
    o.fit();
    DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator, o.outer.parameters(),
                               *o.manager);
    ASSERT_EQ(integer.maxRadius(), 1u);
    std::uint32_t expectedState = *o.generator.stateWord();
    if (d == 16) {
      RandomGenerator replay(expectedState);
      for (std::uint32_t k = 0; k < kBbNeighbourhoodSampleSize * d; ++k) replay.next();
      expectedState = *replay.stateWord();
    }
    const SolutionPoint point = integer.diversify();
    EXPECT_EQ(point.status, kPointFeasible);
    EXPECT_EQ(point.coordinates.size(), d);
    EXPECT_FALSE(o.problem.function()->isAlreadyEvaluated(o.problem.toFunctionPoint(point)));
    EXPECT_EQ(*o.generator.stateWord(), expectedState);
  }
}

// One random integer problem for the oracle.
struct IntegerInstance {
  std::vector<ArgSpec> args;
  UserModel::Options options;
  std::vector<std::pair<std::vector<double>, double>> evaluations;
  std::vector<std::pair<double, double>> box;  // search box per argument

  std::string text() const {
    std::ostringstream out;
    out << "arguments:";
    for (const ArgSpec& a : args) {
      if (a.kind == Arg::Bool) {
        out << " bool";
      } else {
        out << " int[" << a.lower << ", " << a.upper << "]";
      }
    }
    out << "\nsecond objective: " << (options.secondObjective ? (options.secondMinimized ? "min" : "max") : "none")
        << "\nsum <= " << (options.sumConstraint ? std::to_string(options.sumLimit) : "-")
        << "\ncall >= " << (options.callConstraint ? std::to_string(options.callFloor) : "-") << "\nbox:";
    for (const auto& [lo, hi] : box) out << " [" << lo << ", " << hi << "]";
    out << "\nevaluations:";
    for (const auto& [x, v] : evaluations) out << " " << coordinatesText(x) << "=" << v;
    return out.str();
  }
};

IntegerInstance randomInstance(std::mt19937& rng) {
  IntegerInstance instance;
  const int d = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < d; ++i) {
    if (rng() % 4 == 0) {
      instance.args.push_back({Arg::Bool});
    } else {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 5) - 2;
      instance.args.push_back({Arg::Int, lo, lo + 1 + static_cast<std::int64_t>(rng() % 8)});
    }
  }
  auto& options = instance.options;
  options.secondObjective = rng() % 2 == 0;
  options.secondMinimized = rng() % 2 == 0;
  options.sumConstraint = rng() % 2 == 0;
  options.callConstraint = rng() % 2 == 0;
  // Targets and values: a quadratic bowl rounded to quarters, so that the
  // flat-predicting surrogates often tie and the second objective decides.
  std::vector<double> target;
  std::int64_t sumLo = 0, sumHi = 0;
  for (const ArgSpec& a : instance.args) {
    const std::int64_t lo = a.kind == Arg::Bool ? 0 : a.lower;
    const std::int64_t hi = a.kind == Arg::Bool ? 1 : a.upper;
    target.push_back(static_cast<double>(lo) + static_cast<double>(rng() % 100) / 100.0 * static_cast<double>(hi - lo));
    sumLo += lo;
    sumHi += hi;
    std::int64_t boxLo = lo, boxHi = hi;
    if (rng() % 3 == 0 && hi - lo >= 2) {
      boxLo = lo + static_cast<std::int64_t>(rng() % 2);
      boxHi = hi - static_cast<std::int64_t>(rng() % 2);
    }
    // Fractional ends that round to the same integer range.
    instance.box.emplace_back(static_cast<double>(boxLo) - (rng() % 2 ? 0.3 : 0.0),
                              static_cast<double>(boxHi) + (rng() % 2 ? 0.3 : 0.0));
  }
  options.sumLimit = sumLo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(sumHi - sumLo + 1));
  const auto value = [&target](const std::vector<double>& x) {
    double v = 0;
    for (std::size_t i = 0; i < x.size(); ++i) v += (x[i] - target[i]) * (x[i] - target[i]);
    return std::round(v * 4.0) / 4.0;
  };
  options.callFloor = static_cast<double>(rng() % 4) * 0.5;
  // Evaluated points inside the box; the first one satisfies the sum
  // constraint so that a best point exists (the loop below retries).
  const int n = 2 * d + 3 + static_cast<int>(rng() % 4);
  std::set<std::vector<double>> seen;
  for (int k = 0, tries = 0; k < n && tries < 200; ++tries) {
    std::vector<double> x;
    double total = 0;
    for (std::size_t i = 0; i < instance.args.size(); ++i) {
      const BbIntRange r = bbIntRangeOf(instance.box[i].first, instance.box[i].second);
      x.push_back(static_cast<double>(r.lower + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(
                                                                                r.upper - r.lower + 1))));
      total += x.back();
    }
    if (seen.count(x) != 0) continue;
    if (k == 0 && options.sumConstraint && total > static_cast<double>(options.sumLimit)) continue;
    const double v = value(x);
    if (k == 0 && options.callConstraint && v < options.callFloor) continue;
    seen.insert(x);
    instance.evaluations.emplace_back(x, v);
    ++k;
  }
  return instance;
}

// The brute-force answer on the same neighbourhoods: the first radius that
// holds an admissible candidate (not evaluated, no model constraint
// violated), and there the candidate with the lexicographically smallest
// (status, violations, amount, objectives in their directions), the first
// one in enumeration order on exact ties.
struct BruteForceResult {
  bool found = false;
  std::vector<double> point;
};

BruteForceResult bruteForce(const IntegerInstance& instance, Optimizer& o, const UserModel& user) {
  const BbFunction& f = *o.problem.function();
  const std::size_t d = instance.args.size();
  std::uint32_t maxRadius = 0;
  for (const ArgSpec& a : instance.args) {
    const std::int64_t w = a.kind == Arg::Bool ? 1 : a.upper - a.lower;
    maxRadius = std::max(maxRadius, static_cast<std::uint32_t>(std::min<std::int64_t>(w, 5)));
  }
  const std::vector<double>& centre = f.validPoints.at(f.bestIndex)->coordinates;
  const Surrogate& surrogate = o.manager->currentSurrogate(user.call);
  const auto& options = instance.options;

  struct Key {
    int status;
    int violations;
    double amount;
    std::vector<double> objectives;  // in "smaller is better" form
  };
  const auto less = [](const Key& a, const Key& b) {
    if (a.status != b.status) return a.status < b.status;
    if (a.violations != b.violations) return a.violations < b.violations;
    if (a.amount != b.amount) return a.amount < b.amount;
    return a.objectives < b.objectives;
  };

  BruteForceResult result;
  for (std::uint32_t r = 1; r <= maxRadius; ++r) {
    std::vector<std::int64_t> lo(d), hi(d);
    for (std::size_t i = 0; i < d; ++i) {
      const std::int64_t c = static_cast<std::int64_t>(centre[i]);
      const std::int64_t boxLo = static_cast<std::int64_t>(std::ceil(instance.box[i].first - 1e-6));
      const std::int64_t boxHi = static_cast<std::int64_t>(std::floor(instance.box[i].second + 1e-6));
      lo[i] = std::max(boxLo, c - static_cast<std::int64_t>(r));
      hi[i] = std::min(boxHi, c + static_cast<std::int64_t>(r));
    }
    bool haveBest = false;
    Key best;
    std::vector<double> x(lo.begin(), lo.end());
    for (bool more = true; more;) {
      bool evaluated = false;
      for (const auto& [y, v] : instance.evaluations) evaluated = evaluated || y == x;
      double total = 0;
      for (double xi : x) total += xi;
      const bool modelViolated = options.sumConstraint && total > static_cast<double>(options.sumLimit);
      if (!evaluated && !modelViolated) {
        const double s = surrogate.predict(FunctionPoint(x));
        double shortfall = options.callConstraint ? std::max(options.callFloor - s, 0.0) : 0.0;
        if (approxEqual(shortfall, 0.0, 1e-6)) shortfall = 0.0;
        Key key{shortfall > 0 ? 1 : 0, shortfall > 0 ? 1 : 0, shortfall, {s}};
        if (options.secondObjective) key.objectives.push_back(options.secondMinimized ? total : -total);
        if (!haveBest || less(key, best)) {
          best = key;
          result.point = x;
          haveBest = true;
        }
      }
      // Next point, first coordinate fastest.
      more = false;
      for (std::size_t i = 0; i < d; ++i) {
        if (x[i] < static_cast<double>(hi[i])) {
          x[i] += 1;
          more = true;
          break;
        }
        x[i] = static_cast<double>(lo[i]);
      }
    }
    if (haveBest) {
      result.found = true;
      return result;
    }
  }
  return result;
}

TEST(BbDiversifiersTest, TheIntegerDiversifierFindsTheBruteForceBestOfTheNeighbourhood) {
  std::mt19937 rng(84115);
  int found = 0;
  for (int t = 0; t < 60; ++t) {
    const IntegerInstance instance = randomInstance(rng);
    SCOPED_TRACE("instance " + std::to_string(t) + "\n" + instance.text());
    UserModel user(instance.args, instance.options);
    Optimizer o(user.model, 1000u + static_cast<std::uint32_t>(t));
    o.build();
    for (std::size_t i = 0; i < instance.box.size(); ++i) {
      o.box->lower[i] = instance.box[i].first;
      o.box->upper[i] = instance.box[i].second;
    }
    for (const auto& [x, v] : instance.evaluations) o.evaluate(x, v);
    if (o.problem.function()->bestIndex == kBbNone) continue;
    o.fit();
    if (!o.manager->set(0).hasCurrent()) continue;
    SCOPED_TRACE("current surrogate " + o.manager->currentSurrogate(user.call).name() + ", best point " +
                 coordinatesText(o.problem.function()->validPoints[o.problem.function()->bestIndex]->coordinates));

    const BruteForceResult expected = bruteForce(instance, o, user);
    DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator, o.outer.parameters(),
                               *o.manager);
    const std::uint32_t state = *o.generator.stateWord();
    const SolutionPoint point = integer.diversify();
    EXPECT_EQ(*o.generator.stateWord(), state);  // small neighbourhoods are enumerated
    if (!expected.found) {
      EXPECT_TRUE(point.coordinates.empty());
      EXPECT_EQ(point.status, kPointNotAssessed);
      continue;
    }
    ++found;
    EXPECT_EQ(point.status, kPointFeasible);
    EXPECT_EQ(o.problem.toFunctionPoint(point).coordinates, expected.point)
        << "diversifier " << coordinatesText(o.problem.toFunctionPoint(point).coordinates) << ", brute force "
        << coordinatesText(expected.point);
  }
  EXPECT_GE(found, 40);
}

}  // namespace bb_diversifiers_test
}  // namespace vorlan
