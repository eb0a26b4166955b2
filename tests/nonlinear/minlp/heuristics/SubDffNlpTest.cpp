// SubDffNlp: its switch and model test, the order of the dive, and on
// random small models with binaries and floats (fixed seed, convex once the
// binaries are fixed) that the point it publishes passes the instance's
// check and, started from the best binaries, reaches the optimum that a
// brute force over the binaries with an interior-point solve of each
// continuous part finds; a stop inside the interior-point solve ends it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NlpHeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/minlp/heuristics/SubDffNlp.h"

namespace vorlan::sub_dff_nlp_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::N;
using nlp_heuristic_test_support::BoundsRelaxation;
using nlp_heuristic_test_support::factoredStart;
using nlp_heuristic_test_support::MixedInstance;
using nlp_heuristic_test_support::OptimalSolver;
using nlp_heuristic_test_support::PublishedPoints;
using nlp_heuristic_test_support::solveDffByIpm;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Largest violation accepted in a published point. The continuous variables come out of an
// interior-point solve, so the rows hold only within a tolerance and not exactly.
constexpr double kCheckTolerance = 1e-5;

// The base part is filled by executeOnce through the reference it gets. iters is copied from the
// heuristic afterwards and lets the stop test tell a solve that was cut short from a full one.
struct Outcome : nlp_heuristic_test_support::HeuristicRun {
  std::uint64_t iters = 0;
};

// Builds a fresh setup, solver and relaxation for each call, so none of their state carries over
// and runs on the same graph and start can be compared. The graph is consumed, so callers ask the
// instance for a new one each time. With stopAt at 0 the run goes to its own end.
Outcome runOn(std::unique_ptr<LightDff> graph, const std::vector<double>& start, std::uint64_t stopAt = 0) {
  Outcome outcome;
  HeuristicSetup setup(std::move(graph));
  // With the switch off isEnabled is false, as the first test shows, and there would be no dive to
  // observe.
  setup.model().parameters->minlpSubDffNlp = true;
  PublishedPoints published(setup.handler());
  OptimalSolver solver(*setup.model().parameters);
  BoundsRelaxation relaxation(setup.model());
  SubDffNlp h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), relaxation, solver,
              setup.handler());
  // The callback takes h, so it can only be made and registered once h is constructed. The list
  // stores the address of this local, which stays valid through executeOnce.
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  nlp_heuristic_test_support::executeOnce(h, setup, published, start, stopAt, outcome);
  outcome.iters = h.iters;
  return outcome;
}

TEST(SubDffNlpTest, OffByDefaultAndOnlyForBooleanIntegers) {
  struct Case {
    double integerUpper;  // the upper bound of the integer variable
    bool switchOn;
    bool enabled;
  };
  // An integer in [0, 1] counts as boolean, so there the switch alone decides. With an upper bound
  // of 3 the heuristic stays disabled although the switch is on.
  for (const Case& c : {Case{1, false, false}, Case{1, true, true}, Case{3, true, false}}) {
    SCOPED_TRACE(std::to_string(c.integerUpper) + (c.switchOn ? " on" : " off"));
    DffTestBuilder b;
    const auto x = b.floatVar(-1, 1);
    const auto y = b.intVar(0, c.integerUpper);
    b.constraint(b.add(N::Leq, {b.add(N::Sum, {x, y}, {0}), b.constant(1)}));
    b.objective(b.add(N::Prod, {x, y}, {1.0}), true);
    HeuristicSetup setup(b.build());
    OptimalSolver solver(*setup.model().parameters);
    BoundsRelaxation relaxation(setup.model());
    setup.model().parameters->minlpSubDffNlp = c.switchOn;
    SubDffNlp h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), relaxation, solver,
                setup.handler());
    EXPECT_EQ(h.isEnabled(), c.enabled);
  }
}

TEST(SubDffNlpTest, BinaryOrderKeyTable) {
  struct Case {
    double x;
    double key;
  };
  // A value next to 0 or 1 gets its distance to that integer as key, so 0.9999995 gives 0.0000005.
  // The other values get the larger of x and 1 - x: 0.2 gives 0.8, 0.7 gives 0.7, and 0.5 has the
  // smallest key of these.
  for (const Case& c : {Case{0.0000004, 0.0000004}, Case{0.5, 0.5}, Case{0.2, 0.8}, Case{1.0, 0.0},
                        Case{0.9999995, 0.0000005}, Case{0.7, 0.7}}) {
    // 1 - 0.9999995 is not exactly 0.0000005 in binary floating point, hence a tolerance. At 1e-12
    // it is still far below the smallest nonzero key of the table, 4e-7.
    EXPECT_NEAR(binaryOrderKey(c.x), c.key, 1e-12) << c.x;
  }
}

TEST(SubDffNlpTest, BinariesAreDivedNearIntegersFirstThenNearestToOneHalf) {
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (int i = 0; i < 3; ++i) x.push_back(b.intVar(0, 1));
  // This row and the next hold for any values of three binaries, whose sum lies between 0 and 3,
  // so they rule nothing out.
  b.constraint(b.add(N::Leq, {b.add(N::Sum, x, {0}), b.constant(3)}));
  b.constraint(b.add(N::Geq, {b.add(N::Sum, x, {0}), b.constant(0)}));
  b.objective(b.add(N::Sum, x, {0}), true);
  HeuristicSetup setup(b.build());
  OptimalSolver solver(*setup.model().parameters);
  BoundsRelaxation relaxation(setup.model());
  SubDffNlp h(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), relaxation, solver,
              setup.handler());
  // The order depends on the current point, which is set by hand here without a run. The keys of
  // variables 0, 1 and 2 are 0.8, 0.5 and 0.0000004, and ascending keys give 2, 1, 0.
  h.solution = factoredStart(setup.model(), {0.2, 0.5, 0.0000004});
  std::vector<std::uint64_t> order = h.binaryVariables;
  std::sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t c) { return h.binaryOrderBefore(a, c); });
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 1, 0}));
}

// Binaries b and floats x in [-3, 3]: min sum w_i (x_i - t_i)^2 + c.b +
// sum q b_j x_i, rows linear in (b, x) and one with a product b_j x_i:
// convex once the binaries are fixed.
MixedInstance randomInstance(std::mt19937& rng) {
  // Both ends are included. The standard does not fix the algorithm of uniform_int_distribution,
  // so the same seed may give other instances with another standard library.
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  MixedInstance instance;
  const int nb = pick(1, 3);
  const int nx = pick(1, 2);
  // The binaries must come first: bruteForce counts the leading ones, and the test below builds
  // its start by appending zeros for the floats.
  for (int k = 0; k < nb; ++k) instance.kinds.push_back(MixedInstance::Kind::Binary);
  for (int k = 0; k < nx; ++k) instance.kinds.push_back(MixedInstance::Kind::Float);
  const int n = nb + nx;
  instance.linear.assign(static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < nb; ++j) instance.linear[static_cast<std::size_t>(j)] = pick(-4, 4);
  // w is at least 1, so each float gets a strictly convex term. The constant w t^2 is left out,
  // which shifts all objective values alike: w = 2 and t = 3 store 2 x^2 - 12 x, with its minimum
  // of -18 at x = 3.
  for (int i = nb; i < n; ++i) {
    // w (x - t)^2 = w x^2 - 2 w t x + constant.
    const double w = pick(1, 3);
    const double t = pick(-3, 3);
    instance.terms.push_back({i, i, w});
    instance.linear[static_cast<std::size_t>(i)] = -2.0 * w * t;
  }
  // The first pick runs once, so there are zero to two products. Each pairs a binary with a float
  // and becomes linear when the binary is fixed; a product of two floats could break the convexity
  // that the comparison of optima needs. The braces fix the order of the three draws from left to
  // right.
  for (int k = pick(0, 2); k > 0; --k) instance.terms.push_back({pick(0, nb - 1), pick(nb, n - 1), double(pick(-2, 2))});
  nlp_heuristic_test_support::addRandomRows(rng, instance, pick(1, 2), 0, 4);
  MixedInstance::Row product;
  for (int i = 0; i < n; ++i) product.a.push_back(pick(-1, 1));
  product.rhs = pick(0, 3);
  // p is a binary and q a float, so fixing the binaries turns the product into a linear term and
  // the continuous part stays convex.
  product.product = true;
  product.p = pick(0, nb - 1);
  product.q = pick(nb, n - 1);
  instance.rows.push_back(product);
  return instance;
}

// Stays at +inf with no binaries when no assignment has a finite optimum, so value must be tested
// before binaries is used.
struct BruteForce {
  double value = kInf;
  std::vector<double> binaries;  // of the best assignment
};

// Every assignment of the binaries, the continuous part of each solved by
// the interior point on the DFF with the binaries as constants.
BruteForce bruteForce(const MixedInstance& instance, const NlpParameters& parameters) {
  BruteForce best;
  // Counts the leading binaries only, which is all of them because randomInstance puts them first.
  std::size_t nb = 0;
  while (nb < instance.size() && instance.kinds[nb] == MixedInstance::Kind::Binary) ++nb;
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << nb); ++mask) {
    // NaN marks a variable that stays free in the DFF. The binaries are then overwritten with the
    // bits of the mask, lowest first: with three binaries, mask 6 gives 0, 1, 1.
    std::vector<double> fixed(instance.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t j = 0; j < nb; ++j) fixed[j] = static_cast<double>((mask >> j) & 1U);
    std::unique_ptr<LightDff> graph = instance.dff(fixed);
    // An assignment for which dff returns no graph has nothing to solve and is left out.
    if (!graph) continue;
    const nlp_heuristic_test_support::IpmOptimum optimum = solveDffByIpm(*graph, parameters);
    // The strict comparison keeps the lowest mask among equal values and drops an optimum that is
    // +inf or NaN.
    if (optimum.value < best.value) {
      best.value = optimum.value;
      best.binaries.assign(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(nb));
    }
  }
  return best;
}

TEST(SubDffNlpTest, FromTheBestBinariesItReachesTheBruteForceOptimum) {
  std::mt19937 rng(115);
  int compared = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    SCOPED_TRACE(instance.describe());
    // Serves only as the source of the parameters that the brute force solves with.
    HeuristicSetup reference(instance.dff());
    const BruteForce best = bruteForce(instance, *reference.model().parameters);
    if (!std::isfinite(best.value)) continue;
    // Only the binaries carry the answer. The floats start at 0, inside [-3, 3], and the heuristic
    // has to find their values itself.
    std::vector<double> start(best.binaries);
    start.resize(instance.size(), 0.0);
    const Outcome run = runOn(instance.dff(), start);
    ASSERT_TRUE(run.enabled);
    for (const std::vector<double>& p : run.points) EXPECT_LE(instance.violation(p), kCheckTolerance);
    ASSERT_EQ(run.points.size(), 1u);
    // Exact equality: binaries that start at 0 or 1 must stay there and be published without
    // solver noise.
    for (std::size_t j = 0; j < best.binaries.size(); ++j) EXPECT_EQ(run.points[0][j], best.binaries[j]) << j;
    // Both sides are interior-point solves, each within its tolerances.
    EXPECT_NEAR(run.value, best.value, 1e-4 * std::max(1.0, std::abs(best.value)));
    ++compared;
  }
  // Draws without a finite optimum are skipped above, so without this count the test could pass
  // having compared nothing.
  EXPECT_GT(compared, 25);
}

TEST(SubDffNlpTest, FromAnyStartEveryPublishedPointPassesTheCheck) {
  std::mt19937 rng(4115);
  int successes = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    SCOPED_TRACE(instance.describe());
    std::vector<double> start;
    for (std::size_t i = 0; i < instance.size(); ++i) {
      // The draw is uniform between the bounds for binaries too, so they start at fractional
      // values and the dive has to settle them.
      start.push_back(std::uniform_real_distribution<double>(instance.lower(i), instance.upper(i))(rng));
    }
    const Outcome run = runOn(instance.dff(), start);
    for (const std::vector<double>& p : run.points) EXPECT_LE(instance.violation(p), kCheckTolerance);
    if (std::isfinite(run.value)) {
      ++successes;
      ASSERT_EQ(run.points.size(), 1u);
      // The value and the point come from the same run, so they must agree up to rounding and not
      // merely within the tolerances of a solve.
      EXPECT_NEAR(run.value, instance.objective(run.points[0]), 1e-9 * std::max(1.0, std::abs(run.value)));
    }
  }
  EXPECT_GT(successes, 10);
}

TEST(SubDffNlpTest, AStopInsideTheInteriorPointSolveEndsTheRunWithoutAPoint) {
  std::mt19937 rng(7115);
  int checked = 0;
  for (int trial = 0; trial < 30 && checked < 5; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    std::vector<double> start(instance.size(), 0.0);
    const Outcome full = runOn(instance.dff(), start);
    // The full run must be long enough for the stops below. With at least 8 polls the three
    // positions are positive and lie before the last poll: 8 gives 6, 4 and 5, and 20 gives 18, 16
    // and 11. A position of 0 would mean no stop at all.
    if (!std::isfinite(full.value) || full.iters < 4 || full.polls < 8) continue;
    ++checked;
    SCOPED_TRACE(instance.describe());
    for (const std::uint64_t k : {full.polls - 2, full.polls - 4, full.polls / 2 + 1}) {
      const Outcome stopped = runOn(instance.dff(), start, k);
      EXPECT_TRUE(stopped.points.empty()) << "stop at poll " << k << " of " << full.polls;
      EXPECT_EQ(stopped.value, kInf);
      // Fewer iterations than in the full run show that the stop cut the solve short and did not
      // just suppress the report.
      EXPECT_LT(stopped.iters, full.iters) << "stop at poll " << k << " of " << full.polls;
    }
  }
  EXPECT_GE(checked, 3);
}

}  // namespace vorlan::sub_dff_nlp_test
