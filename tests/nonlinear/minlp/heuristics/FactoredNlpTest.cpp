// FactoredNlp: the tick limit by model size, the models it takes, and the
// interior-point solve of the factored model: on random small convex
// models (fixed seed) its published point passes the instance's check and
// is no worse than any feasible point of a fine grid; on HS071 its point
// holds and never undercuts the known global optimum, also when the point
// the strict check refuses is polished on the DFF; a stop inside the solve ends it without a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "NlpHeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/minlp/heuristics/FactoredNlp.h"
#include "nonlinear/minlp/heuristics/HeuristicRunner.h"

namespace vorlan::factored_nlp_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::N;
using nlp_heuristic_test_support::MixedInstance;
using nlp_heuristic_test_support::PublishedPoints;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kCheckTolerance = 1e-5;

TEST(FactoredNlpTest, TickLimitFollowsTheNonzerosUnlessGiven) {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::uint64_t nonzeros;
    std::int64_t parameter;
    std::optional<std::int64_t> limit;
  };
  for (const Case& c : {Case{0, -1, kNone}, Case{9999, -1, kNone}, Case{10000, -1, 10000}, Case{49999, -1, 10000},
                        Case{50000, -1, 5000}, Case{99999, -1, 5000}, Case{100000, -1, 1000},
                        Case{499999, -1, 1000}, Case{500000, -1, std::nullopt}, Case{600000, 200, 200},
                        Case{5, 0, 0}}) {
    EXPECT_EQ(FactoredNlp::tickLimit(c.nonzeros, c.parameter), c.limit) << c.nonzeros << " " << c.parameter;
  }
}

// x, y in [-2, 2] with x y <= 1 and x + y >= -1 (two constraints), and
// the variation `shape` names; minimise (x - 2)^2 + (y - 2)^2.
std::unique_ptr<LightDff> smallNlp(const std::string& shape) {
  DffTestBuilder b;
  const auto x = b.floatVar(-2, 2);
  const auto y = shape == "integer" ? b.intVar(-2, 2) : b.floatVar(-2, 2);
  b.constraint(b.add(N::Leq, {b.add(N::Prod, {x, y}, {1.0}), b.constant(1)}));
  if (shape != "one constraint") b.constraint(b.add(N::Geq, {b.add(N::Sum, {x, y}, {0}), b.constant(-1)}));
  if (shape == "min") b.constraint(b.add(N::Leq, {b.add(N::Min, {x, y}, {5}), b.constant(1.5)}));
  const auto dx = b.add(N::Sum, {x}, {-2});
  const auto dy = b.add(N::Sum, {y}, {-2});
  b.objective(b.add(N::Sum, {b.add(N::Prod, {dx, dx}, {1.0}), b.add(N::Prod, {dy, dy}, {1.0})}, {0}), true);
  return b.build();
}

TEST(FactoredNlpTest, TakesContinuousModelsWithTwoConstraintsAndNoMinMaxAbsOrPiecewise) {
  struct Case {
    const char* shape;
    bool enabled;
  };
  for (const Case& c : {Case{"plain", true}, Case{"integer", false}, Case{"one constraint", false},
                        Case{"min", false}}) {
    SCOPED_TRACE(c.shape);
    HeuristicSetup setup(smallNlp(c.shape));
    FactoredNlp h(*setup.dffSolution, setup.model(), setup.random, setup.statistics());
    EXPECT_EQ(h.isEnabled(), c.enabled);
    setup.model().parameters->minlpFactoredNlp = false;
    EXPECT_FALSE(h.isEnabled());
  }
}

struct Outcome : nlp_heuristic_test_support::HeuristicRun {
  std::uint64_t iters = 0;
  bool polished = false;
};

// One execute through the plain callback, or through the scheduled runs'
// callback that holds every row to "epsilonFeas" (`checked`).
Outcome runOn(std::unique_ptr<LightDff> graph, std::uint64_t stopAt = 0, bool checked = false) {
  Outcome outcome;
  HeuristicSetup setup(std::move(graph));
  PublishedPoints published(setup.handler());
  FactoredNlp h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), &setup.handler());
  PrimalHeuristicSolutionCallback plain(h, setup.handler());
  CheckedSolutionCallback strict(h, setup.handler());
  h.callbacks.push_back(checked ? static_cast<PrimalHeuristicSolutionCallback*>(&strict) : &plain);
  nlp_heuristic_test_support::executeOnce(h, setup, published, {}, stopAt, outcome);
  outcome.iters = h.iters;
  outcome.polished = h.polished;
  return outcome;
}

TEST(FactoredNlpTest, ReachesTheOptimumOfASmallConvexModel) {
  // (x - 2)^2 + (y - 2)^2 under x y <= 1: the optimum is x = y = 1.
  const Outcome run = runOn(smallNlp("plain"));
  ASSERT_FALSE(run.points.empty());
  EXPECT_NEAR(run.value, 2.0, 1e-5);
  EXPECT_NEAR(run.points.back()[0], 1.0, 1e-4);
  EXPECT_NEAR(run.points.back()[1], 1.0, 1e-4);
}

// Floats in [-3, 3]: min sum w_i (x_i - t_i)^2 + c.x under two or three
// random linear rows (a convex program).
MixedInstance randomConvexInstance(std::mt19937& rng) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  MixedInstance instance;
  const int n = 2;
  for (int k = 0; k < n; ++k) instance.kinds.push_back(MixedInstance::Kind::Float);
  for (int i = 0; i < n; ++i) {
    const double w = pick(1, 3);
    instance.terms.push_back({i, i, w});
    instance.linear.push_back(-2.0 * w * pick(-3, 3) + pick(-2, 2));
  }
  nlp_heuristic_test_support::addRandomRows(rng, instance, pick(2, 3), 0, 4);
  return instance;
}

// The smallest objective over the feasible points of a grid of step h.
double gridBest(const MixedInstance& instance, double h) {
  double best = kInf;
  for (double x = -3.0; x <= 3.0 + 1e-12; x += h) {
    for (double y = -3.0; y <= 3.0 + 1e-12; y += h) {
      const std::vector<double> p{x, y};
      if (instance.violation(p) <= 0.0) best = std::min(best, instance.objective(p));
    }
  }
  return best;
}

TEST(FactoredNlpTest, RandomConvexModelsGetAFeasiblePointNoWorseThanAnyGridPoint) {
  std::mt19937 rng(117);
  int compared = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const MixedInstance instance = randomConvexInstance(rng);
    SCOPED_TRACE(instance.describe());
    const double grid = gridBest(instance, 0.02);
    const Outcome run = runOn(instance.dff());
    ASSERT_TRUE(run.enabled);
    for (const std::vector<double>& p : run.points) EXPECT_LE(instance.violation(p), kCheckTolerance);
    if (!std::isfinite(grid)) continue;
    ASSERT_FALSE(run.points.empty());
    EXPECT_NEAR(run.value, instance.objective(run.points.back()), 1e-9 * std::max(1.0, std::abs(run.value)));
    EXPECT_LE(run.value, grid + 1e-6 * std::max(1.0, std::abs(grid)));
    ++compared;
  }
  EXPECT_GT(compared, 15);
}

// HS071: min x1 x4 (x1 + x2 + x3) + x3 under x1 x2 x3 x4 >= 25 and
// x1^2 + x2^2 + x3^2 + x4^2 = 40, 1 <= x <= 5; its global optimum is
// 17.0140173, and it has other local optima.
constexpr double kHs071Optimum = 17.0140173;

std::unique_ptr<LightDff> hs071() {
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (int i = 0; i < 4; ++i) x.push_back(b.floatVar(1, 5));
  const auto sum3 = b.add(N::Sum, {x[0], x[1], x[2]}, {0});
  const auto first = b.add(N::Prod, {x[0], x[3], sum3}, {1.0});
  b.objective(b.add(N::Sum, {first, x[2]}, {0}), true);
  b.constraint(b.add(N::Geq, {b.add(N::Prod, {x[0], x[1], x[2], x[3]}, {1.0}), b.constant(25)}));
  std::vector<std::uint64_t> squares;
  for (int i = 0; i < 4; ++i) squares.push_back(b.add(N::Prod, {x[i], x[i]}, {1.0}));
  b.constraint(b.add(N::Eq, {b.add(N::Sum, squares, {0}), b.constant(40)}));
  return b.build();
}

TEST(FactoredNlpTest, Hs071GetsAFeasibleLocalOptimumNeverBelowTheGlobalOne) {
  // From the cold start on the model without presolve the interior point
  // ends at a local optimum; whichever it is, its point holds and its value
  // cannot undercut the global optimum.
  const Outcome run = runOn(hs071());
  ASSERT_TRUE(run.enabled);
  ASSERT_FALSE(run.points.empty());
  const std::vector<double>& p = run.points.back();
  EXPECT_GE(run.value, kHs071Optimum - 1e-6);
  EXPECT_NEAR(run.value, p[0] * p[3] * (p[0] + p[1] + p[2]) + p[2], 1e-9 * run.value);
  EXPECT_GE(p[0] * p[1] * p[2] * p[3], 25.0 * (1.0 - kCheckTolerance));
  EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3], 40.0, 40.0 * kCheckTolerance);
  for (const double v : p) {
    EXPECT_GE(v, 1.0);
    EXPECT_LE(v, 5.0);
  }
}

TEST(FactoredNlpTest, APointOnAWidenedRowIsPolishedOnTheDff) {
  // The factored model widens x1^2 + ... + x4^2 = 40 by its window and the
  // interior point ends on the widened row, which the strict check
  // refuses; the polish on the DFF gives a point that holds exactly.
  const Outcome run = runOn(hs071(), 0, true);
  ASSERT_FALSE(run.points.empty());
  EXPECT_TRUE(run.polished);
  for (const std::vector<double>& p : run.points) {
    EXPECT_GE(p[0] * p[1] * p[2] * p[3], 25.0 * (1.0 - 1e-6));
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3], 40.0, 40.0 * 1e-6);
    EXPECT_NEAR(run.value, p[0] * p[3] * (p[0] + p[1] + p[2]) + p[2], 1e-9 * run.value);
  }
  EXPECT_GE(run.value, kHs071Optimum - 1e-6);
}

TEST(FactoredNlpTest, AStopInsideTheSolveEndsTheRunWithoutAPoint) {
  const Outcome full = runOn(hs071());
  ASSERT_TRUE(std::isfinite(full.value));
  ASSERT_GE(full.polls, 8u);
  for (const std::uint64_t k : {full.polls - 2, full.polls / 2, std::uint64_t{2}}) {
    const Outcome stopped = runOn(hs071(), k);
    EXPECT_TRUE(stopped.points.empty()) << "stop at poll " << k << " of " << full.polls;
    EXPECT_EQ(stopped.value, kInf);
    EXPECT_LT(stopped.iters, full.iters);
  }
}

}  // namespace vorlan::factored_nlp_test
