// ZeroPropagation and RoundPropagation: the targets of their value
// patterns on tables of cases, their runs on small integer models (the
// published point, a model without any solution, the stop request), and
// the dive order of BasicDiving on random models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/heuristics/BasicDiving.h"
#include "nonlinear/minlp/heuristics/PropagationPatterns.h"
#include "nonlinear/minlp/heuristics/RoundPropagation.h"
#include "nonlinear/minlp/heuristics/ZeroPropagation.h"

namespace vorlan::propagation_heuristics_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::kInf;
using heuristic_test_support::N;
using heuristic_test_support::RecordingListener;
using heuristic_test_support::TraceLines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Minus two to the 63rd is a power of two, so the conversion to double is exact and the table
// below can compare with it by plain equality.
constexpr double kSmallest64 = static_cast<double>(std::numeric_limits<std::int64_t>::min());

SolverSolution startAt(const std::vector<double>& values) {
  SolverSolution s;
  s.values = values;
  return s;
}

TEST(PropagationHeuristicsTest, RoundingTargetsTable) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  // The target functions are called directly on the constructed heuristic. No run takes place, so
  // no start point or callback is needed here.
  RoundPropagation h(*setup.dffSolution, setup.model(), setup.random, setup.statistics());
  struct Case {
    const char* what;
    int pattern;
    bool binary;
    bool integer;
    double x, lower, upper, expected;
  };
  // The first two rows bracket the rounding tolerance: 0.4999995 still goes to 1 while 0.499998
  // goes to 0, so the slack lies between 5e-7 and 2e-6. The rows toward zero need a slack too:
  // 2.9999995 must give 3, where plain truncation would give 2. Rounding comes before clamping, as
  // in 7.6, which becomes 8 and then 5.
  const std::vector<Case> cases = {
      {"binary just below one half rounds up", 0, true, true, 0.4999995, 0, 1, 1},
      {"binary clearly below one half rounds down", 0, true, true, 0.499998, 0, 1, 0},
      {"binary NaN start names the smallest integer", 0, true, true, kNaN, 0, 1, kSmallest64},
      {"binary pattern 2 is one", 2, true, true, 0.1, 0, 1, 1},
      {"integer rounded and clamped", 0, false, true, 7.6, -2, 5, 5},
      {"integer NaN start goes to the lower bound", 0, false, true, kNaN, -2, 5, -2},
      {"integer huge start goes to the lower bound", 0, false, true, 1e300, -2, 5, -2},
      {"integer toward zero from below", 2, false, true, -2.7, -10, 10, -2},
      {"integer toward zero from above with noise", 2, false, true, 2.9999995, -10, 10, 3},
      {"integer toward zero clamped", 2, false, true, -2.7, -1, 10, -1},
      {"continuous clamped", 0, false, false, 7.25, -2, 5, 5},
      {"continuous inside", 0, false, false, 1.25, -2, 5, 1.25},
      {"unknown pattern", 3, false, false, 1.25, -2, 5, kNaN},
  };
  for (const Case& c : cases) {
    // A binary target depends on the pattern and the start value alone, so the bounds of the
    // binary rows are not passed on.
    const double t = c.binary ? h.binaryTarget(c.pattern, c.x) : h.otherTarget(c.pattern, c.integer, c.x, c.lower, c.upper);
    // NaN compares unequal to itself, so an expected NaN needs its own test; EXPECT_EQ would fail
    // even on the right answer.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(t)) << c.what;
    } else {
      EXPECT_EQ(t, c.expected) << c.what;
    }
  }
}

TEST(PropagationHeuristicsTest, RandomTargetsStayInTheirRanges) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  ZeroPropagation zero(*setup.dffSolution, setup.model(), setup.random, setup.statistics());
  RoundPropagation round(*setup.dffSolution, setup.model(), setup.random, setup.statistics());
  struct Case {
    const char* what;
    int pattern;
    bool integer;
    double lower, upper, nbContinuous, low, high;
  };
  // The columns low and high are the range a draw may fall in, and equal values pin a
  // deterministic target. The empty span has lower 6 above upper 2 and must still give 6. With
  // four continuous variables the small value around zero stays within 1/4, hence -0.25 to 0.25.
  const std::vector<Case> zeroCases = {
      {"nearest to zero, positive box", 0, false, 2, 5, 1, 2, 2},
      {"nearest to zero, negative box", 0, true, -5, -2, 1, -2, -2},
      {"nearest to zero, box around it", 0, false, -1, 1, 1, 0, 0},
      {"uniform integer", 4, true, -3, 4, 1, -3, 4},
      {"uniform integer of an empty span", 4, true, 6, 2, 1, 6, 6},
      {"uniform double", 4, false, -3, 4, 1, -3, 4},
      {"uniform double over an unbounded side stays finite", 4, false, 0, kInf, 1, 0, kUniformReach},
      {"small integer step above a positive bound", 5, true, 3, 9, 1, 3, 4},
      {"small integer step below a negative bound", 5, true, -9, -3, 1, -4, -3},
      {"small integer around zero", 5, true, -9, 9, 1, -1, 1},
      {"small continuous value, four continuous variables", 5, false, -1, 1, 4, -0.25, 0.25},
      {"small continuous step above a positive bound", 5, false, 2, 6, 4, 2, 3},
  };
  for (const Case& c : zeroCases) {
    // Both heuristics draw from the generator of the setup, so the values depend on the order of
    // the rows. Only ranges are checked, which keeps the table free to be reordered or extended.
    for (int draw = 0; draw < 50; ++draw) {
      const double t = zero.otherTarget(c.pattern, c.integer, c.lower, c.upper, c.nbContinuous);
      EXPECT_GE(t, c.low) << c.what;
      EXPECT_LE(t, c.high) << c.what;
      if (c.integer) {
        EXPECT_EQ(t, std::floor(t)) << c.what;
      }
    }
  }
  // Pattern 2 of a continuous variable: between the clamped start and the
  // clamped 0, on either side of 0.
  for (int draw = 0; draw < 50; ++draw) {
    // In the box from 1 to 10 the value 0 clamps to 1, so the draw lies between 1 and the start
    // 3.5. The second box contains 0, which gives the range from -3.5 to 0.
    const double above = round.otherTarget(2, false, 3.5, 1, 10);
    EXPECT_GE(above, 1.0);
    EXPECT_LE(above, 3.5);
    const double below = round.otherTarget(2, false, -3.5, -10, 10);
    EXPECT_GE(below, -3.5);
    EXPECT_LE(below, 0.0);
  }
}

// The published DFF points of one run, with the heuristic's outcome.
struct RunResult {
  std::vector<std::vector<double>> received;
  double value = kInf;
  std::vector<std::string> trace;
};

// Runs one heuristic from a given start and gathers what it published. It also checks for its
// callers that the heuristic is enabled and leaves the variable bounds of the model exactly as it
// found them.
template <class Heuristic>
RunResult runOn(HeuristicSetup& setup, const std::vector<double>& start) {
  FactoredModel& model = setup.model();
  model.setTraceLevel(7);
  TraceLines trace(model);
  RecordingListener listener(*setup.dffSolution, kInf);
  setup.handler().addCallback(&listener);
  // These are copies, not references: a run may tighten the domain while it propagates, and
  // comparing the domain with itself afterwards would prove nothing.
  const std::vector<double> lower = model.domain.lowerBounds;
  const std::vector<double> upper = model.domain.upperBounds;
  Heuristic h(*setup.dffSolution, model, setup.random, setup.statistics());
  EXPECT_TRUE(h.isEnabled());
  runPrimalHeuristic(h, setup.handler(), startAt(start));
  // The listener is a local object, while the setup and its handler belong to the caller. It must
  // be unregistered before this function returns, or the handler would keep a dangling pointer.
  setup.handler().removeCallback(&listener);
  EXPECT_EQ(model.domain.lowerBounds, lower);
  EXPECT_EQ(model.domain.upperBounds, upper);
  return RunResult{listener.received, h.value, trace.lines};
}

// The knapsack rows: b0 + b1 + b2 <= 1 and y + b0 >= 2 over integers.
bool knapsackFeasible(const std::vector<double>& p) {
  // The length is tested first because the row checks below index four entries in the order b0,
  // b1, b2, y.
  if (p.size() != 4) return false;
  for (const double v : p) {
    if (v != std::floor(v)) return false;
  }
  return p[0] + p[1] + p[2] <= 1 && p[3] + p[0] >= 2 && p[3] >= 0 && p[3] <= 3;
}

TEST(PropagationHeuristicsTest, RunsPublishFeasiblePointsOfTheKnapsack) {
  {
    HeuristicSetup setup(heuristic_test_support::knapsackDff());
    // The zero start violates the second row, since 0 + 0 is less than 2. A heuristic that only
    // copied its start could therefore not pass; y or b0 has to move.
    const RunResult zero = runOn<ZeroPropagation>(setup, {0, 0, 0, 0});
    ASSERT_EQ(zero.received.size(), 1u);
    EXPECT_TRUE(knapsackFeasible(zero.received[0]));
    EXPECT_LT(zero.value, kInf);
    EXPECT_EQ(setup.statistics().primal.zeroPropag, zero.value);
  }
  {
    // The relaxation's choice b0 = 1 is rounded and kept; y follows it.
    HeuristicSetup setup(heuristic_test_support::knapsackDff());
    // Rounding 0.9 gives b0 = 1, and the packing row then leaves only 0 for b1 and b2. The value
    // 2.8 rounds to y = 3, which its bound allows. The objective is -3 * 1 - 2 * 0 - 3 = -6.
    const RunResult round = runOn<RoundPropagation>(setup, {0.9, 0.2, 0.1, 2.8});
    ASSERT_EQ(round.received.size(), 1u);
    EXPECT_EQ(round.received[0], (std::vector<double>{1, 0, 0, 3}));
    EXPECT_EQ(round.value, -6.0);
    EXPECT_EQ(setup.statistics().primal.roundPropag, -6.0);
  }
}

TEST(PropagationHeuristicsTest, AModelWithoutSolutionPublishesNothing) {
  HeuristicSetup zeroSetup(heuristic_test_support::contradictoryDff());
  const RunResult zero = runOn<ZeroPropagation>(zeroSetup, {0, 0});
  EXPECT_TRUE(zero.received.empty());
  EXPECT_EQ(zero.value, kInf);
  // The outcome is the second trace line. It is there to be indexed because runOn raises the trace
  // level before the run.
  EXPECT_EQ(zero.trace[1], "Done ZeroPropagation, fail\n");
  HeuristicSetup roundSetup(heuristic_test_support::contradictoryDff());
  const RunResult round = runOn<RoundPropagation>(roundSetup, {0.5, 0.5});
  EXPECT_TRUE(round.received.empty());
  EXPECT_EQ(round.trace[1], "Done RoundPropagation, fail\n");
}

TEST(PropagationHeuristicsTest, AStopRequestEndsTheRunWithoutASolution) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  RecordingListener listener(*setup.dffSolution, kInf);
  setup.handler().addCallback(&listener);
  // The stop comes after construction: the run itself must notice it.
  ZeroPropagation h(*setup.dffSolution, setup.model(), setup.random, setup.statistics());
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  // The run is wired by hand instead of through runPrimalHeuristic. With the callback in place a
  // point found by the run would reach the handler and then the listener, so an empty listener
  // really means that nothing was published.
  h.callbacks.push_back(&callback);
  h.solution = startAt({0, 0, 0, 0});
  setup.model().requestStop();
  EXPECT_FALSE(h.run());
  setup.handler().removeCallback(&listener);
  EXPECT_TRUE(listener.received.empty());
}

// n free variables of random kinds in random rows: degrees vary.
std::unique_ptr<LightDff> randomRowsDff(std::mt19937& rng, int n) {
  // Both ends of the range are included, so pick(0, 1) is a coin toss and pick(0, 2) == 0 below
  // leaves a variable out of a row about one time in three.
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (int i = 0; i < n; ++i) x.push_back(pick(0, 1) == 0 ? b.intVar(-5, 5) : b.floatVar(-5, 5));
  // The number of rows is drawn once, in the initialiser; r then only counts down.
  for (int r = pick(2, 6); r > 0; --r) {
    std::vector<std::uint64_t> terms;
    std::vector<double> weights;
    for (int i = 0; i < n; ++i) {
      if (pick(0, 2) == 0) continue;
      terms.push_back(x[i]);
      weights.push_back(pick(1, 3));
    }
    // A row with fewer than two terms is dropped, so a model can have fewer rows than were drawn,
    // and some variables may appear in none.
    if (terms.size() < 2) continue;
    // The weight list ends one entry longer than the list of terms.
    weights.push_back(0.0);
    b.constraint(b.add(N::Leq, {b.add(N::SSum, terms, weights), b.constant(pick(5, 20))}));
  }
  b.objective(b.add(N::Sum, x, {0}), true);
  return b.build();
}

TEST(PropagationHeuristicsTest, DiveOrderPutsIntegersFirstThenLargerDegreesThenSmallerIndices) {
  // The seed fixes the raw sequence, but the standard leaves the algorithm of the distributions to
  // the library, so the models can differ between platforms. The test therefore checks the
  // ordering rule and not one particular order.
  std::mt19937 rng(42);
  int checked = 0;
  for (int trial = 0; trial < 20; ++trial) {
    HeuristicSetup setup(randomRowsDff(rng, 6));
    const FactoredModel& model = setup.model();
    std::vector<std::uint64_t> order;
    // The indices start in descending order, 5 down to 0 for six variables. Ties in kind and
    // degree are thus in the wrong order at first, and the sort itself has to apply the index
    // rule. Testing before decrementing also ends the unsigned loop correctly at 0.
    for (std::uint64_t v = model.domain.nbVariables(); v-- > 0;) order.push_back(v);
    sortInDiveOrder(model, order);
    ASSERT_EQ(order.size(), model.domain.nbVariables());
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      const std::uint64_t a = order[k];
      const std::uint64_t b = order[k + 1];
      EXPECT_TRUE(diveOrderBefore(model, a, b)) << "trial " << trial << " at " << k;
      // The rule is spelled out again from the domain and the degrees, so that a mistake shared by
      // the sort and diveOrderBefore does not go unnoticed.
      const bool ia = model.domain.integer[a];
      const bool ib = model.domain.integer[b];
      EXPECT_TRUE(ia || !ib) << "an integer after a continuous variable, trial " << trial;
      if (ia == ib) {
        EXPECT_TRUE(model.degree(a) > model.degree(b) || (model.degree(a) == model.degree(b) && a < b))
            << "trial " << trial;
      }
      ++checked;
    }
  }
  // Guards against a test that passes because it compared nothing. Six variables give five
  // neighbouring pairs, so 20 such models would give 100.
  EXPECT_GT(checked, 50);
}

}  // namespace vorlan::propagation_heuristics_test
