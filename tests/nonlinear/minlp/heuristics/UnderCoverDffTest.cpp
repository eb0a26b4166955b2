// UnderCoverDff: which DFFs it takes, the cover and the order of the
// fixing candidates, the abort reasons, and on random small MINLPs (fixed
// seed) that every point it publishes passes the instance's own check and,
// on integer instances, is the best point with the cover fixed (brute
// force over the other variables); a stop at any poll before the report
// ends the run without a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NlpHeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/minlp/heuristics/UnderCoverDff.h"

namespace vorlan::under_cover_dff_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::N;
using nlp_heuristic_test_support::MixedInstance;
using nlp_heuristic_test_support::PublishedPoints;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kCheckTolerance = 1e-5;

// cover holds variable indices, attempts counts the fixing values tried, and status is the abort
// reason, which the candidates test expects to be empty when a point is published.
struct Outcome : nlp_heuristic_test_support::HeuristicRun {
  std::vector<std::uint64_t> cover;
  std::vector<double> solution;
  std::uint64_t attempts = 0;
  std::string status;
};

// One execute from the DFF values `start` (the factored model keeps the
// DFF's variables first); a stop at poll `stopAt` when not 0.
Outcome runOn(std::unique_ptr<LightDff> graph, const std::vector<double>& start, std::uint64_t stopAt = 0,
          const std::function<void(NlpParameters&)>& configure = nullptr) {
  Outcome outcome;
  HeuristicSetup setup(std::move(graph));
  // Runs before the heuristic is built, so that its constructor and its run see the same
  // parameters. With the default nullptr they stay as the setup made them.
  if (configure) configure(*setup.model().parameters);
  PublishedPoints published(setup.handler());
  // Both pointer arguments are null, so whatever these tests reach in the heuristic has to work
  // without them.
  UnderCoverDff h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), nullptr, nullptr,
                  setup.handler());
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  nlp_heuristic_test_support::executeOnce(h, setup, published, start, stopAt, outcome);
  // The results are copied out here because h and setup end with this function.
  outcome.cover = h.cover;
  outcome.solution = h.solution.values;
  outcome.attempts = h.attempts;
  outcome.status = setup.statistics().primal.underCoverDffStatus;
  return outcome;
}

// x, y in [0, 3] with x y <= 2 and x + y >= 1; minimise x y - x - y,
// plus the variation `shape` names.
std::unique_ptr<LightDff> productDff(const std::string& shape) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 3);
  const auto y = b.floatVar(0, 3);
  const auto xy = b.add(N::Prod, {x, y}, {1.0});
  b.constraint(b.add(N::Leq, {xy, b.constant(2)}));
  b.constraint(b.add(N::Geq, {b.add(N::Sum, {x, y}, {0}), b.constant(1)}));
  if (shape == "min") b.constraint(b.add(N::Leq, {b.add(N::Min, {x, y}, {5}), b.constant(2)}));
  // No constraint or objective uses this node, yet the test expects it to disable the heuristic.
  // The check therefore cannot be limited to nodes that are reachable from those roots.
  if (shape == "loose eq") b.add(N::Eq, {x, y});
  b.objective(b.add(N::SSum, {xy, x, y}, {1, -1, -1, 0}), true);
  if (shape == "two objectives") b.objective(b.add(N::Sum, {x}, {0}), true);
  return b.build();
}

TEST(UnderCoverDffTest, TakesOnlyDffsWithOneObjectiveAndTreatedNodes) {
  struct Case {
    const char* shape;
    bool enabled;
  };
  // The shapes other than plain each add one thing to the plain DFF, so a refusal can be traced to
  // that addition alone.
  for (const Case& c : {Case{"plain", true}, Case{"min", false}, Case{"loose eq", false},
                        Case{"two objectives", false}}) {
    SCOPED_TRACE(c.shape);
    HeuristicSetup setup(productDff(c.shape));
    UnderCoverDff h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), nullptr, nullptr,
                    setup.handler());
    EXPECT_EQ(h.isEnabled(), c.enabled);
    // The same object is asked again after the switch changes, so isEnabled has to read the
    // parameter at the call and not keep an answer from construction.
    setup.model().parameters->minlpUnderCoverDff = false;
    EXPECT_FALSE(h.isEnabled());
  }
}

TEST(UnderCoverDffTest, TenThousandVariablesAreTheLimit) {
  // The limit is inclusive: 10000 variables are taken, 10001 are not. Both DFFs have the same
  // shape, with a single product over x[0] and x[1], so the size alone makes the difference.
  for (const std::uint64_t n : {std::uint64_t{10000}, std::uint64_t{10001}}) {
    DffTestBuilder b;
    std::vector<std::uint64_t> x;
    for (std::uint64_t i = 0; i < n; ++i) x.push_back(b.floatVar(0, 1));
    b.constraint(b.add(N::Leq, {b.add(N::Sum, x, {0}), b.constant(3)}));
    b.objective(b.add(N::Prod, {x[0], x[1]}, {1.0}), true);
    HeuristicSetup setup(b.build());
    UnderCoverDff h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), nullptr, nullptr,
                    setup.handler());
    EXPECT_EQ(h.isEnabled(), n <= UnderCoverDff::kMaxVariables) << n;
  }
}

TEST(UnderCoverDffTest, ALinearDffHasNoCover) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 3);
  const auto y = b.intVar(0, 3);
  b.constraint(b.add(N::Leq, {b.add(N::Sum, {x, y}, {0}), b.constant(4)}));
  b.objective(b.add(N::SSum, {x, y}, {-1, -2, 0}), true);
  // The heuristic counts as enabled for this DFF. It is the run that finds nothing to fix and
  // aborts with a status of its own.
  const Outcome run = runOn(b.build(), {1.0, 1.0});
  ASSERT_TRUE(run.enabled);
  EXPECT_TRUE(run.cover.empty());
  EXPECT_EQ(run.status, "noVariablesInCover");
  EXPECT_TRUE(run.points.empty());
  EXPECT_EQ(run.value, kInf);
}

// x in [-3, 4] with x x in the objective (so x is in every cover), a row
// on x that the case names, and `fillers` variables in [0, 1] that only
// the linear part uses.
std::unique_ptr<LightDff> squareDff(const std::string& row, int fillers) {
  DffTestBuilder b;
  // Added first, so x has index 0 and the fillers follow. The test relies on this for start[0] and
  // cover[0].
  const auto x = b.floatVar(-3, 4);
  std::vector<std::uint64_t> parts;
  for (int k = 0; k < fillers; ++k) parts.push_back(b.floatVar(0, 1));
  const auto square = b.add(N::Prod, {x, x}, {1.0});
  if (row == "square at most 0.25") b.constraint(b.add(N::Leq, {square, b.constant(0.25)}));
  if (row == "at least 3.5") b.constraint(b.add(N::Geq, {x, b.constant(3.5)}));
  // Needs |x| between about 0.45 and 0.55, which none of the candidates 2.4, -3, 4 and 0 meets,
  // although the row itself can be satisfied.
  if (row == "square in [0.2, 0.3]") {
    b.constraint(b.add(N::Leq, {square, b.constant(0.3)}));
    b.constraint(b.add(N::Geq, {square, b.constant(0.2)}));
  }
  // Sized while parts holds only the fillers. The weight of the square and one closing 0 beyond
  // the operands are appended below: four fillers give five operands and the six entries 1, 1, 1,
  // 1, 1, 0.
  std::vector<double> weights(parts.size(), 1.0);
  parts.push_back(square);
  weights.push_back(1.0);
  weights.push_back(0.0);
  // This row does not bind in the cases used here: the square is at most 16 and four fillers add
  // at most 4.
  if (!parts.empty()) b.constraint(b.add(N::Leq, {b.add(N::Sum, parts, {0}), b.constant(100)}));
  b.objective(b.add(N::SSum, parts, weights), true);
  return b.build();
}

TEST(UnderCoverDffTest, CandidatesAreTheStartValueThenTheBoundsThenZero) {
  // The start value 2.4 is tried first, then -3, 4 and 0: the number of
  // attempts and the value kept tell how far the list went.
  struct Case {
    const char* row;
    int fillers;
    std::uint64_t attempts;
    double kept;  // NaN: the run aborts
    const char* status;
  };
  // NaN compares unequal to everything, itself included, so the loop asks std::isnan instead of
  // comparing with none.
  const double none = std::numeric_limits<double>::quiet_NaN();
  // Without a row 2.4 passes at once. "At least 3.5" rejects 2.4 and -3 and takes 4. "Square at
  // most 0.25" rejects the squares 5.76, 9 and 16 and takes 0. The last row rejects all four
  // values; with one filler instead of four the run already gives up after two, so the attempt
  // limit depends on the number of variables.
  for (const Case& c : {Case{"none", 4, 1, 2.4, ""}, Case{"at least 3.5", 4, 3, 4.0, ""},
                        Case{"square at most 0.25", 4, 4, 0.0, ""},
                        Case{"square in [0.2, 0.3]", 4, 4, none, "propagationFailed"},
                        Case{"square in [0.2, 0.3]", 1, 2, none, "propagationFailedMaxAttempts"}}) {
    SCOPED_TRACE(std::string(c.row) + ", fillers " + std::to_string(c.fillers));
    // The fillers start at 0.5, away from their best value 0, so a result with zeros shows that
    // they were solved for and not copied from the start.
    std::vector<double> start(static_cast<std::size_t>(c.fillers) + 1, 0.5);
    start[0] = 2.4;
    const Outcome run = runOn(squareDff(c.row, c.fillers), start);
    ASSERT_TRUE(run.enabled);
    ASSERT_FALSE(run.cover.empty());
    EXPECT_EQ(run.cover[0], 0u);
    EXPECT_EQ(run.attempts, c.attempts);
    EXPECT_EQ(run.status, c.status);
    if (std::isnan(c.kept)) {
      EXPECT_TRUE(run.points.empty());
      continue;
    }
    ASSERT_EQ(run.points.size(), 1u);
    // Exact equality, because a kept candidate is a value fixed in advance and not the outcome of
    // a solve.
    EXPECT_EQ(run.points[0][0], c.kept);
    // The objective adds the fillers to the square, so it equals the plain square only if they all
    // end at 0.
    EXPECT_EQ(run.value, c.kept * c.kept);
  }
}

TEST(UnderCoverDffTest, AFullyFixedCoverTakesThePointFromTheBounds) {
  // x x + y y over integers: both are in the cover and nothing is left
  // to solve once they are fixed to their rounded start values.
  DffTestBuilder b;
  const auto x = b.intVar(0, 2);
  const auto y = b.intVar(0, 2);
  const auto xx = b.add(N::Prod, {x, x}, {1.0});
  const auto yy = b.add(N::Prod, {y, y}, {1.0});
  b.constraint(b.add(N::Geq, {b.add(N::Sum, {x, y}, {0}), b.constant(1)}));
  b.objective(b.add(N::Sum, {xx, yy}, {0}), true);
  // 1.2 and 0.7 both round to 1, which satisfies x + y >= 1 and costs 1 + 1 = 2. The point (1, 0)
  // would cost only 1, so the expected result is what the fixing gives and not the optimum of the
  // model.
  const Outcome run = runOn(b.build(), {1.2, 0.7});
  ASSERT_EQ(run.cover, (std::vector<std::uint64_t>{0, 1}));
  ASSERT_EQ(run.points.size(), 1u);
  EXPECT_EQ(run.points[0], (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(run.value, 2.0);
}

TEST(UnderCoverDffTest, CoverOrderPutsIntegersFirstThenMoreParentsThenSmallerIndices) {
  DffTestBuilder b;
  const auto f0 = b.floatVar(0, 1);
  const auto f1 = b.floatVar(0, 1);
  const auto i2 = b.intVar(0, 3);
  const auto i3 = b.intVar(0, 3);
  // Parent links: f0 1, f1 3, i2 1, i3 2.
  const auto p = b.add(N::Prod, {f0, f1}, {1.0});
  const auto q = b.add(N::Prod, {f1, i3}, {1.0});
  const auto r = b.add(N::Sum, {f1, i2, i3}, {0});
  b.constraint(b.add(N::Leq, {r, b.constant(5)}));
  b.objective(b.add(N::Sum, {p, q}, {0}), true);
  std::unique_ptr<LightDff> graph = b.build();
  std::vector<std::uint64_t> variables{0, 1, 2, 3};
  std::sort(variables.begin(), variables.end(),
            [&](std::uint64_t u, std::uint64_t v) { return coverOrderBefore(*graph, u, v); });
  // The integers come first although f1 has the most parents: i3 with 2 before i2 with 1, then f1
  // with 3 before f0 with 1. The input was ascending, so the sort has to reverse it completely.
  EXPECT_EQ(variables, (std::vector<std::uint64_t>{3, 2, 1, 0}));
}

MixedInstance randomInstance(std::mt19937& rng, bool withFloats) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  MixedInstance instance;
  for (int k = pick(1, 3); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Binary);
  for (int k = pick(1, 2); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Integer);
  // Without floats the candidate points are finite in number, which the enumeration in
  // bruteForceWithCoverFixed needs.
  if (withFloats) {
    for (int k = pick(1, 2); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Float);
  }
  nlp_heuristic_test_support::addRandomCostsAndRows(rng, instance);
  return instance;
}

// The smallest objective over the integer points that keep the cover at
// `fixed` (+inf when none is feasible).
double bruteForceWithCoverFixed(const MixedInstance& instance, const std::vector<std::uint64_t>& cover,
                                const std::vector<double>& fixed) {
  const std::size_t n = instance.size();
  std::vector<bool> inCover(n, false);
  for (const std::uint64_t v : cover) inCover[v] = true;
  std::vector<double> x(n);
  double best = kInf;
  // Gives the variables from i on their values, one recursion level per variable, and checks the
  // point once all have one. The lambda calls itself through this name, which a plain auto
  // variable would not allow.
  std::function<void(std::size_t)> enumerate = [&](std::size_t i) {
    if (i == n) {
      // The enumerated values are integral, so a much tighter tolerance than kCheckTolerance will
      // do.
      if (instance.violation(x) <= 1e-9) best = std::min(best, instance.objective(x));
      return;
    }
    if (inCover[i]) {
      // A cover variable takes a single value, so the number of points is the product of the
      // ranges of the other variables only.
      x[i] = fixed[i];
      enumerate(i + 1);
      return;
    }
    // Steps of 1 from the lower bound visit all integers of the range. A float variable would be
    // sampled at those values only, so the result would no longer be its minimum.
    for (double v = instance.lower(i); v <= instance.upper(i); v += 1.0) {
      x[i] = v;
      enumerate(i + 1);
    }
  };
  enumerate(0);
  return best;
}

std::vector<double> randomStart(std::mt19937& rng, const MixedInstance& instance) {
  std::vector<double> start;
  for (std::size_t i = 0; i < instance.size(); ++i) {
    // Integer variables get fractional starts too, so the heuristic has to turn them into integral
    // values before it fixes them.
    start.push_back(std::uniform_real_distribution<double>(instance.lower(i), instance.upper(i))(rng));
  }
  return start;
}

TEST(UnderCoverDffTest, IntegerInstancesGetTheBestPointWithTheCoverFixed) {
  std::mt19937 rng(113);
  int successes = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const MixedInstance instance = randomInstance(rng, false);
    const std::vector<double> start = randomStart(rng, instance);
    SCOPED_TRACE(instance.describe());
    const Outcome run = runOn(instance.dff(), start);
    if (!run.enabled) continue;
    for (const std::vector<double>& p : run.points) EXPECT_LE(instance.violation(p), kCheckTolerance);
    // A run may end without a point, which +inf marks. The count after the loop keeps too many
    // such runs from passing unnoticed.
    if (!std::isfinite(run.value)) continue;
    ++successes;
    ASSERT_EQ(run.points.size(), 1u);
    EXPECT_NEAR(run.value, instance.objective(run.points[0]), 1e-9);
    // Only the cover entries of the published point are read. The comparison thus asks whether the
    // other variables were chosen as well as possible for this fixing, not whether the cover
    // values themselves were good.
    const double best = bruteForceWithCoverFixed(instance, run.cover, run.points[0]);
    // The MILP is solved to the relative gap "gapLimit".
    EXPECT_NEAR(run.value, best, 1e-4 * std::max(1.0, std::abs(best)) + 1e-9);
  }
  EXPECT_GT(successes, 20);
}

TEST(UnderCoverDffTest, EveryPublishedPointOfMixedInstancesPassesTheCheck) {
  std::mt19937 rng(4113);
  int successes = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const MixedInstance instance = randomInstance(rng, true);
    const std::vector<double> start = randomStart(rng, instance);
    SCOPED_TRACE(instance.describe());
    const Outcome run = runOn(instance.dff(), start);
    // Checked before success is asked for, so a bad point from a run that reports no value is
    // caught too. The floats rule out the enumeration, so optimality is not compared here.
    for (const std::vector<double>& p : run.points) EXPECT_LE(instance.violation(p), kCheckTolerance);
    if (std::isfinite(run.value)) {
      ++successes;
      EXPECT_EQ(run.points.size(), 1u);
    }
  }
  EXPECT_GT(successes, 15);
}

TEST(UnderCoverDffTest, AStopAtAnyPollBeforeTheReportEndsTheRunWithoutAPoint) {
  std::mt19937 rng(7113);
  int checked = 0;
  // A checked instance costs one run for nearly every poll, and the loop ends after five of them.
  for (int trial = 0; trial < 30 && checked < 5; ++trial) {
    const MixedInstance instance = randomInstance(rng, true);
    const std::vector<double> start = randomStart(rng, instance);
    const Outcome full = runOn(instance.dff(), start);
    // With fewer than two polls there is no position before the last one to stop at.
    if (!std::isfinite(full.value) || full.polls < 2) continue;
    ++checked;
    SCOPED_TRACE(instance.describe());
    // Starts at 1 because 0 means no stop, and leaves out the last poll: a full run with 5 polls
    // is stopped at 1, 2, 3 and 4.
    for (std::uint64_t k = 1; k < full.polls; ++k) {
      // Uses the same graph, start and parameters as the full run, so that poll k falls at the
      // same place as there.
      const Outcome stopped = runOn(instance.dff(), start, k);
      EXPECT_TRUE(stopped.points.empty()) << "stop at poll " << k << " of " << full.polls;
      EXPECT_EQ(stopped.value, kInf);
    }
  }
  EXPECT_GE(checked, 3);
}

}  // namespace vorlan::under_cover_dff_test
