// The solve configurations: the factories' admission rules, the MIP and LP
// solves against brute force, the settling of a model presolve empties, the
// branch-and-bound slice's end codes, the root bounds of the linear and
// quadratic kinds and their cost formulas.
#include "nonlinear/minlp/configurations/Configurations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../heuristics/HeuristicTestSupport.h"
#include "../ConfigurationTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/al/NLPALDualModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/configurations/ConfigurationKinds.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"
#include "nonlinear/minlp/search/MinlpSolverQueue.h"

namespace vorlan::configurations_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::N;
using configuration_test_support::Bench;
using configuration_test_support::Recorder;
using configuration_test_support::runStages;
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- Random small models with their brute-force optimum.

struct LinearRow {
  std::vector<int> a;
  int rhs;  // a.x <= rhs
};

struct SmallInstance {
  std::vector<int> lower, upper;
  std::vector<int> linear;     // objective coefficients
  std::vector<int> quadratic;  // objective weight of x_i^2 (0: none)
  std::vector<LinearRow> rows;
  bool integer = true;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < lower.size(); ++i) out << "x" << i << " in [" << lower[i] << ", " << upper[i] << "] ";
    out << "\nmin";
    for (std::size_t i = 0; i < linear.size(); ++i) {
      out << " + " << quadratic[i] << " x" << i << "^2 + " << linear[i] << " x" << i;
    }
    for (const LinearRow& row : rows) {
      out << "\n";
      for (std::size_t i = 0; i < row.a.size(); ++i) out << " + " << row.a[i] << " x" << i;
      out << " <= " << row.rhs;
    }
    return out.str();
  }

  // The optimum over the integer grid; +inf when infeasible.
  double bruteForce() const {
    const std::size_t n = lower.size();
    std::vector<int> x(lower);
    double best = kInf;
    while (true) {
      bool feasible = true;
      for (const LinearRow& row : rows) {
        long sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += static_cast<long>(row.a[i]) * x[i];
        feasible = feasible && sum <= row.rhs;
      }
      if (feasible) {
        double value = 0.0;
        for (std::size_t i = 0; i < n; ++i) value += quadratic[i] * x[i] * x[i] + linear[i] * x[i];
        best = std::min(best, value);
      }
      std::size_t k = 0;
      while (k < n && x[k] == upper[k]) x[k] = lower[k], ++k;
      if (k == n) break;
      ++x[k];
    }
    return best;
  }

  std::unique_ptr<LightDff> dff() const {
    DffTestBuilder b;
    std::vector<std::uint64_t> x;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      x.push_back(integer ? b.intVar(lower[i], upper[i]) : b.floatVar(lower[i], upper[i]));
    }
    for (const LinearRow& row : rows) {
      std::vector<double> coefficients(row.a.begin(), row.a.end());
      coefficients.push_back(0.0);
      const auto sum = b.add(N::SSum, x, coefficients);
      b.constraint(b.add(N::Leq, {sum, b.constant(row.rhs)}));
    }
    std::vector<std::uint64_t> terms(x);
    std::vector<double> weights(linear.begin(), linear.end());
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (quadratic[i] == 0) continue;
      terms.push_back(b.add(N::Prod, {x[i], x[i]}, {1.0}));
      weights.push_back(quadratic[i]);
    }
    weights.push_back(0.0);
    b.objective(b.add(N::SSum, terms, weights), true);
    return b.build();
  }
};

SmallInstance randomInstance(std::mt19937& rng, bool quadratic) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  SmallInstance instance;
  const int n = pick(2, 5);
  for (int i = 0; i < n; ++i) {
    const int lo = pick(-3, 0);
    instance.lower.push_back(lo);
    instance.upper.push_back(lo + pick(1, 5));
    instance.linear.push_back(pick(-4, 4));
    instance.quadratic.push_back(quadratic ? pick(0, 2) : 0);
  }
  const int m = pick(1, 4);
  for (int r = 0; r < m; ++r) {
    LinearRow row;
    for (int i = 0; i < n; ++i) row.a.push_back(pick(-3, 3));
    row.rhs = pick(-2, 6);
    instance.rows.push_back(row);
  }
  return instance;
}

// A relative tolerance for the bound checks.
double slack(double value) { return 1e-6 * std::max(1.0, std::abs(value)); }

// --- Admission.

struct AdmissionCase {
  std::int32_t dualStrategy;
  bool milpDff;
  bool lifted;
  bool fast;
  bool useSolvers;
  bool mip, linear, quadratic, skip;
};

TEST(ConfigurationFactories, AdmissionFollowsTheStrategyTheDffAndTheContext) {
  const AdmissionCase cases[] = {
      // The default strategy: the MIP kind for a mixed-integer linear DFF.
      {3, true, false, false, true, true, true, false, false},
      {3, false, false, false, true, false, true, true, false},
      {3, false, false, false, false, false, false, true, false},
      {3, true, true, false, true, false, true, false, false},
      {2, true, false, false, true, false, false, true, false},
      {2, false, false, false, true, false, false, true, false},
      {1, false, false, false, true, true, true, false, false},
      {1, true, true, false, true, false, true, false, false},
      {0, true, false, false, true, true, true, false, false},
      {0, false, false, false, true, false, true, false, false},
      // Fast solves never build the MIP kind; one objective asks to skip.
      {3, true, false, true, true, false, true, false, true},
      {1, false, false, true, true, false, true, false, true},
      {1, false, true, true, true, false, true, false, false},
  };
  for (const AdmissionCase& c : cases) {
    Bench bench(heuristic_test_support::knapsackDff(), [&](NlpParameters& p) {
      p.dualStrategy = c.dualStrategy;
      p.bbUseSolvers = c.useSolvers;
    });
    ASSERT_NE(bench.run->model, nullptr);
    bench.run->dff->isLinear = c.milpDff ? 1 : 0;
    bench.run->context.nbLiftedNodes = c.lifted ? 1 : 0;
    bench.parameters().fastBoundsMode = c.fast;
    bool skip = !c.skip;
    const auto mip = makeMipConfiguration(bench.sources(), skip);
    const auto linear = makeLinearConfiguration(bench.sources());
    const auto quadratic = makeQuadraticConfiguration(bench.sources());
    const std::string label = "strategy " + std::to_string(c.dualStrategy) + (c.milpDff ? " milp" : "") +
                              (c.lifted ? " lifted" : "") + (c.fast ? " fast" : "") +
                              (c.useSolvers ? "" : " no-solvers");
    EXPECT_EQ(mip != nullptr, c.mip) << label;
    EXPECT_EQ(linear != nullptr, c.linear) << label;
    EXPECT_EQ(quadratic != nullptr, c.quadratic) << label;
    EXPECT_EQ(skip, c.skip) << label;
    if (mip) {
      EXPECT_EQ(mip->name(), "Mip");
    }
    if (linear) {
      EXPECT_EQ(linear->name(), "Minlp linear");
    }
    if (quadratic) {
      EXPECT_EQ(quadratic->name(), "Minlp quadratic");
    }
    // Only the quadratic kind keeps the quadratic terms of its clone.
    if (mip) {
      EXPECT_FALSE(mip->factoredModel()->keepQuadratic);
    }
    if (linear) {
      EXPECT_FALSE(linear->factoredModel()->keepQuadratic);
    }
    if (quadratic) {
      EXPECT_TRUE(quadratic->factoredModel()->keepQuadratic);
    }
  }
}

TEST(ConfigurationFactories, LargeDffsKeepTheQuadraticKindOutUnlessSizeLimitsAreOff) {
  for (const std::int32_t minlp : {1, 2}) {
    Bench bench(heuristic_test_support::knapsackDff(), [&](NlpParameters& p) { p.minlp = minlp; });
    bench.run->dff->nbVariables = 80001;
    EXPECT_EQ(makeQuadraticConfiguration(bench.sources()) != nullptr, minlp == 2) << "minlp " << minlp;
    bench.run->dff->nbVariables = 80000;
    EXPECT_NE(makeQuadraticConfiguration(bench.sources()), nullptr) << "minlp " << minlp;
  }
}

TEST(ConfigurationFactories, TheMipKindNeedsAModelAMipCanRepresent) {
  SmallInstance instance;
  instance.lower = {0, 0};
  instance.upper = {2, 2};
  instance.linear = {1, -1};
  instance.quadratic = {1, 0};
  instance.rows = {{{1, 1}, 3}};
  Bench bench(instance.dff(), [](NlpParameters& p) { p.dualStrategy = 1; });
  ASSERT_NE(bench.run->model, nullptr);
  ASSERT_FALSE(bench.run->model->isMipRepresentable());
  bool skip = true;
  EXPECT_EQ(makeMipConfiguration(bench.sources(), skip), nullptr);
  EXPECT_FALSE(skip);
}

TEST(ConfigurationFactories, AStoppedCloneGivesNoConfiguration) {
  Bench bench(heuristic_test_support::knapsackDff());
  ConfigurationSources sources = bench.sources();
  sources.stop = [] { return true; };
  bool skip = false;
  EXPECT_EQ(makeLinearConfiguration(sources), nullptr);
  bench.run->dff->isLinear = 1;
  EXPECT_EQ(makeMipConfiguration(sources, skip), nullptr);
}

// --- The MIP kind.

// Runs initialize, build and solve as the queue does, stopping after a
// stage that stopped the configuration.

// Instances of the last oracle run that reached the solver.
int solvedBySolver = 0;

void checkMipAgainstBruteForce(const SmallInstance& instance, std::int32_t nodeLimit, bool expectClosed) {
  const double optimum = instance.bruteForce();
  Bench bench(instance.dff(), [&](NlpParameters& p) {
    p.dualStrategy = 1;
    p.nodeLimit = nodeLimit;
  });
  ASSERT_NE(bench.run->model, nullptr) << instance.describe();
  bool skip = false;
  std::unique_ptr<Configuration> mip = makeMipConfiguration(bench.sources(), skip);
  ASSERT_NE(mip, nullptr) << instance.describe();
  Recorder recorder(*mip);
  runStages(*mip, recorder);
  for (const double bound : recorder.bounds) EXPECT_LE(bound, optimum + slack(optimum)) << instance.describe();
  EXPECT_LE(mip->bestBound(), optimum + slack(optimum)) << instance.describe();
  if (optimum == kInf) {
    // Infeasible: never a solution, never an optimal end. (The MIP library
    // does not always prove it; then the solve only retires.)
    EXPECT_EQ(recorder.best, kInf) << instance.describe();
    EXPECT_EQ(std::find(recorder.stops.begin(), recorder.stops.end(), 0u), recorder.stops.end())
        << instance.describe();
    if (recorder.stops.empty()) {
      EXPECT_EQ(recorder.retired, std::vector<std::string>{"solve ended"}) << instance.describe();
    }
    return;
  }
  EXPECT_GE(recorder.best, optimum - slack(optimum)) << instance.describe();
  EXPECT_EQ(std::find(recorder.stops.begin(), recorder.stops.end(), 1u), recorder.stops.end())
      << instance.describe();
  if (recorder.stops.empty()) ++solvedBySolver;
  if (!expectClosed) return;
  EXPECT_NEAR(recorder.best, optimum, slack(optimum)) << instance.describe();
  if (recorder.stops.empty()) {
    // Solved by the MIP: the bound closes the gap within the MIP's gap.
    EXPECT_GE(mip->bestBound(), optimum - 1e-4 * std::max(1.0, std::abs(optimum))) << instance.describe();
    EXPECT_EQ(recorder.retired, std::vector<std::string>{"solve ended"}) << instance.describe();
  } else {
    // Settled by presolve.
    EXPECT_EQ(recorder.stops, std::vector<std::uint32_t>{0}) << instance.describe();
  }
}

TEST(MipConfiguration, BoundAndSolutionMatchBruteForceOnRandomMilps) {
  std::mt19937 rng(20240611);
  solvedBySolver = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    checkMipAgainstBruteForce(randomInstance(rng, false), 2147483647, true);
  }
  // Most instances reach the MIP solver rather than end in presolve.
  EXPECT_GE(solvedBySolver, 15);
}

TEST(MipConfiguration, AMipEndedByItsNodeLimitPublishesOnlyAProvenBound) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    checkMipAgainstBruteForce(randomInstance(rng, false), 1, false);
  }
}

TEST(MipConfiguration, AContinuousLinearModelGoesThroughTheLpSolver) {
  // min -x - 2y, x + y <= 4, x + 3y <= 6, x, y in [0, 10]: optimum -5 at
  // (3, 1).
  SmallInstance instance;
  instance.integer = false;
  instance.lower = {0, 0};
  instance.upper = {10, 10};
  instance.linear = {-1, -2};
  instance.quadratic = {0, 0};
  instance.rows = {{{1, 1}, 4}, {{1, 3}, 6}};
  Bench bench(instance.dff(), [](NlpParameters& p) { p.dualStrategy = 1; });
  ASSERT_NE(bench.run->model, nullptr);
  bool skip = false;
  std::unique_ptr<Configuration> mip = makeMipConfiguration(bench.sources(), skip);
  ASSERT_NE(mip, nullptr);
  Recorder recorder(*mip);
  const std::uint64_t runs = bench.parameters().runCount;
  runStages(*mip, recorder);
  EXPECT_TRUE(recorder.stops.empty());
  EXPECT_EQ(recorder.retired, std::vector<std::string>{"solve ended"});
  // Under the model's tolerant comparisons both rows reach out to their
  // sides over (1 - 2e-6): the optimum is -5 / (1 - 2e-6). The factored rows
  // reach out by all but the LP solver's room, so the bound meets that
  // optimum within it and, moved outward as the queue moves it, holds; the
  // point found is one the model accepts, at most as good.
  const double tolerant = -5.0 / (1.0 - 2e-6);
  EXPECT_NEAR(mip->bestBound(), tolerant, 1e-6);
  EXPECT_LE(relaxedDualBound(mip->bestBound(), bench.parameters().epsilonFeas), tolerant);
  EXPECT_GE(recorder.best, tolerant);
  EXPECT_LE(recorder.best, -5.0 + 1e-9);
  EXPECT_EQ(bench.parameters().runCount, runs + 1);
  EXPECT_GT(bench.parameters().columnCount, 0u);
}

// --- A model the LP/MIP library refuses.

// min -x - y over x + M y <= 3 M, x and y in [0, 3] (integer or not). At
// M = 1e22 the library refuses the row: it takes no matrix entry of
// magnitude 1e15 or more, and the row scaled down as far as its 1 stays at
// 1e-6 still holds 1.9e16.
std::unique_ptr<LightDff> hugeCoefficientDff(bool integer, double m = 1e22) {
  DffTestBuilder b;
  const auto x = integer ? b.intVar(0, 3) : b.floatVar(0, 3);
  const auto y = integer ? b.intVar(0, 3) : b.floatVar(0, 3);
  const auto row = b.add(N::SSum, {x, y}, {1.0, m, 0.0});
  b.constraint(b.add(N::Leq, {row, b.constant(3 * m)}));
  b.objective(b.add(N::SSum, {x, y}, {-1.0, -1.0, 0.0}), true);
  return b.build();
}

TEST(Configurations, AModelTheLpMipLibraryRefusesRetiresTheConfigurationAndPublishesNothing) {
  struct Case {
    const char* name;
    bool integer;
    bool mip;  // the MIP kind, else the linear relaxation kind
    std::int32_t dualStrategy;
  };
  const Case cases[] = {
      {"MIP solve", true, true, 1},
      {"LP solve", false, true, 1},
      {"LP root", true, false, 1},
      {"MIP root", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(hugeCoefficientDff(c.integer), [&](NlpParameters& p) {
      p.dualStrategy = c.dualStrategy;
      p.minlpPresolveEnabled = false;
    });
    ASSERT_NE(bench.run->model, nullptr);
    bool skip = false;
    std::unique_ptr<Configuration> configuration =
        c.mip ? makeMipConfiguration(bench.sources(), skip) : makeLinearConfiguration(bench.sources());
    ASSERT_NE(configuration, nullptr);
    Recorder recorder(*configuration);
    runStages(*configuration, recorder);
    EXPECT_EQ(recorder.retired, std::vector<std::string>{"model refused by the LP/MIP library"});
    EXPECT_TRUE(recorder.stops.empty());
    EXPECT_TRUE(recorder.bounds.empty());
    EXPECT_EQ(configuration->bestBound(), -kInf);
    EXPECT_EQ(recorder.best, kInf);
  }
}

// At M = 1e16 the scaled row reaches the library (2^-19 times, its
// largest entry 1.9e10), but a term of 1 beside 3e16 is past what the
// doubles resolve at its tolerances: the MIP's points count, its bound and
// any infeasibility do not.
TEST(Configurations, AMipOverARowSpanningPastTheDoublesPublishesNoBound) {
  Bench bench(hugeCoefficientDff(true, 1e16), [](NlpParameters& p) {
    p.dualStrategy = 1;
    p.minlpPresolveEnabled = false;
  });
  ASSERT_NE(bench.run->model, nullptr);
  bool skip = false;
  std::unique_ptr<Configuration> configuration = makeMipConfiguration(bench.sources(), skip);
  ASSERT_NE(configuration, nullptr);
  Recorder recorder(*configuration);
  runStages(*configuration, recorder);
  EXPECT_TRUE(recorder.bounds.empty());
  EXPECT_TRUE(recorder.stops.empty());
}

// --- Settling a model presolve empties.

struct AllFixedCase {
  bool lifted;
  std::uint32_t code;
};

TEST(Configuration, AModelPresolveEmptiesIsSettledWithoutRelaxationAtItsValue) {
  // x0, x1 in {0, 1}, -x0 - x1 <= -2: presolve fixes both at 1.
  SmallInstance instance;
  instance.lower = {0, 0};
  instance.upper = {1, 1};
  instance.linear = {1, 2};
  instance.quadratic = {0, 0};
  instance.rows = {{{-1, -1}, -2}};
  for (const AllFixedCase c : {AllFixedCase{false, 0}, AllFixedCase{true, 4}}) {
    Bench bench(instance.dff());
    ASSERT_NE(bench.run->model, nullptr);
    bench.run->context.nbLiftedNodes = c.lifted ? 1 : 0;
    std::unique_ptr<MinlpConfiguration> linear = makeLinearConfiguration(bench.sources());
    ASSERT_NE(linear, nullptr);
    Recorder recorder(*linear);
    linear->initialize();
    EXPECT_EQ(linear->factoredModel()->nbVariables, 0u);
    EXPECT_EQ(recorder.stops, std::vector<std::uint32_t>{c.code}) << "lifted " << c.lifted;
    EXPECT_EQ(recorder.best, 3.0);
    EXPECT_EQ(bench.run->minlp.statistics.rootnode.lb, 3.0);
    // Settled, the one point's value is the configuration's bound; with
    // lifted nodes the point proves nothing.
    EXPECT_EQ(linear->bestBound(), c.lifted ? -kInf : 3.0);
    linear->build();
    EXPECT_EQ(linear->convexRelaxation(), nullptr);
    EXPECT_EQ(linear->rootNode(), nullptr);
  }
}

TEST(Configuration, PresolveProvingInfeasibilityStopsWithCodeOne) {
  SmallInstance instance;
  instance.lower = {0, 0};
  instance.upper = {1, 1};
  instance.linear = {1, 1};
  instance.quadratic = {0, 0};
  instance.rows = {{{-1, -1}, -3}};
  Bench bench(instance.dff());
  std::unique_ptr<MinlpConfiguration> linear = makeLinearConfiguration(bench.sources());
  ASSERT_NE(linear, nullptr);
  Recorder recorder(*linear);
  linear->initialize();
  EXPECT_EQ(recorder.stops, std::vector<std::uint32_t>{1});
}

// --- The branch-and-bound slice.

class ScriptedSearch final : public BranchAndBound {
public:
  explicit ScriptedSearch(std::uint32_t end) : end_(end) {}
  std::uint32_t run(std::uint64_t budget) override {
    budgets.push_back(budget);
    sourcesDuringRun = callbacks().size() + Stoppable::callbacks().size();
    stoppedDuringRun = checkStop();
    return end_;
  }
  void finish() override { ++finished; }

  std::vector<std::uint64_t> budgets;
  std::size_t sourcesDuringRun = 0;
  bool stoppedDuringRun = false;
  int finished = 0;

private:
  std::uint32_t end_;
};

class PlainConfiguration final : public MinlpConfiguration {
public:
  using MinlpConfiguration::MinlpConfiguration;
  std::string name() const override { return "Minlp linear"; }
  void initialize() override {}
  void build() override {}
  void solve() override {}
};

struct EndCodeCase {
  std::uint32_t end;
  std::vector<std::uint32_t> stops;
  bool finished;
};

TEST(MinlpConfiguration, RunBranchAndBoundActsOnTheEndCode) {
  const EndCodeCase cases[] = {
      {0, {}, false}, {1, {0}, true}, {2, {3}, true}, {3, {2}, true}, {4, {}, false},
      {5, {4}, true}, {6, {3}, true}, {7, {3}, true}, {8, {}, true},  {42, {}, true},
  };
  for (const EndCodeCase& c : cases) {
    NlpParameters parameters;
    PlainConfiguration configuration(std::make_unique<FactoredModel>(parameters));
    auto search = std::make_unique<ScriptedSearch>(c.end);
    ScriptedSearch& scripted = *search;
    configuration.setBranchAndBound(std::move(search));
    Recorder recorder(configuration);
    EXPECT_EQ(configuration.runBranchAndBound(25), c.end);
    EXPECT_EQ(scripted.budgets, std::vector<std::uint64_t>{25});
    EXPECT_EQ(recorder.stops, c.stops) << "end " << c.end;
    EXPECT_EQ(scripted.finished, c.finished ? 1 : 0) << "end " << c.end;
    EXPECT_EQ(recorder.retired,
              c.finished ? std::vector<std::string>{"branch and bound finished"} : std::vector<std::string>{})
        << "end " << c.end;
    // A stop source and a bridge while it runs, none afterwards.
    EXPECT_EQ(scripted.sourcesDuringRun, 2u);
    EXPECT_TRUE(scripted.callbacks().empty());
    EXPECT_TRUE(scripted.Stoppable::callbacks().empty());
    EXPECT_FALSE(scripted.stoppedDuringRun);
  }
}

TEST(MinlpConfiguration, TheSearchStopsWhenTheConfigurationIsStoppedAndResumesAfterItsBudget) {
  NlpParameters parameters;
  PlainConfiguration configuration(std::make_unique<FactoredModel>(parameters));
  auto search = std::make_unique<ScriptedSearch>(BranchAndBound::kBudgetReached);
  ScriptedSearch& scripted = *search;
  configuration.setBranchAndBound(std::move(search));
  EXPECT_EQ(configuration.runBranchAndBound(3), BranchAndBound::kBudgetReached);
  EXPECT_FALSE(scripted.stoppedDuringRun);
  configuration.factoredModel()->requestStop();
  EXPECT_EQ(configuration.runBranchAndBound(4), BranchAndBound::kBudgetReached);
  EXPECT_TRUE(scripted.stoppedDuringRun);
  EXPECT_EQ(scripted.budgets, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(scripted.finished, 0);
}

TEST(MinlpConfiguration, WithoutASearchNothingRuns) {
  NlpParameters parameters;
  PlainConfiguration configuration(std::make_unique<FactoredModel>(parameters));
  Recorder recorder(configuration);
  EXPECT_EQ(configuration.runBranchAndBound(10), BranchAndBound::kNoEnd);
  EXPECT_TRUE(recorder.stops.empty());
  EXPECT_TRUE(recorder.retired.empty());
}

// --- Root bounds of the MINLP kinds.

double rootBound(MinlpConfiguration& configuration, Recorder& recorder) {
  runStages(configuration, recorder);
  return configuration.rootRelaxationBound();
}

// The root bounds of the linear and the quadratic configuration on one
// presolved model.
struct RootBounds {
  bool solved = false;
  // Whether the linear configuration reached a root relaxation (its own
  // presolve may leave no variable).
  bool linearRoot = false;
  double linear = kInf;
  double quadratic = kInf;
};

RootBounds rootBounds(const SmallInstance& instance, double optimum) {
  RootBounds bounds;
  Bench bench(instance.dff(), [](NlpParameters& p) { p.dualStrategy = 3; });
  EXPECT_NE(bench.run->model, nullptr);
  if (bench.run->model == nullptr) return bounds;
  bench.run->dff->isLinear = 0;
  bench.presolveQueueModel();
  if (!bench.run->model->domain.consistent || bench.run->model->nbVariables == 0) return bounds;
  std::unique_ptr<MinlpConfiguration> linear = makeLinearConfiguration(bench.sources());
  std::unique_ptr<MinlpConfiguration> quadratic = makeQuadraticConfiguration(bench.sources());
  EXPECT_NE(linear, nullptr);
  EXPECT_NE(quadratic, nullptr);
  if (linear == nullptr || quadratic == nullptr) return bounds;
  Recorder linearRecorder(*linear);
  Recorder quadraticRecorder(*quadratic);
  bounds.solved = true;
  bounds.linear = rootBound(*linear, linearRecorder);
  bounds.linearRoot = linear->rootNode() != nullptr;
  bounds.quadratic = rootBound(*quadratic, quadraticRecorder);
  EXPECT_LE(bounds.linear, optimum + slack(optimum));
  EXPECT_LE(bounds.quadratic, optimum + slack(optimum));
  for (const double b : linearRecorder.bounds) EXPECT_LE(b, optimum + slack(optimum));
  for (const double b : quadraticRecorder.bounds) EXPECT_LE(b, optimum + slack(optimum));
  EXPECT_TRUE(linear->rootFeasible());
  EXPECT_TRUE(quadratic->rootFeasible());
  return bounds;
}

TEST(MinlpConfigurations, RootBoundsOfConvexMiqpsAreValidAndTheQuadraticOneIsTighter) {
  // Over integer variables the linear configuration's model has the
  // squares as relations of completed squares, (x + b / 2c)^2, whose
  // relaxation may use the integrality of x: its root can pass the
  // continuous relaxation the interior point solves (min x^2 - x over the
  // integers is 0, over the reals -1/4). Both stay below the enumerated
  // optimum. The comparison is made on the same instances over continuous
  // variables, where both relax the same set.
  std::mt19937 rng(99);
  int quadraticFinite = 0;
  int trials = 0;
  int compared = 0;
  for (int trial = 0; trial < 25; ++trial) {
    SmallInstance instance = randomInstance(rng, true);
    const double optimum = instance.bruteForce();
    if (optimum == kInf) continue;
    SCOPED_TRACE(instance.describe());
    ++trials;
    const RootBounds integral = rootBounds(instance, optimum);
    if (integral.solved && std::isfinite(integral.quadratic)) ++quadraticFinite;
    // The continuous relaxation's optimum is at most the integer one.
    instance.integer = false;
    SCOPED_TRACE("over continuous variables");
    const RootBounds continuous = rootBounds(instance, optimum);
    if (!continuous.solved || !continuous.linearRoot) continue;
    ++compared;
    // The LP's tangents never pass the convexified relaxation's optimum;
    // the interior-point bound may stop short of it by its own accuracy.
    EXPECT_GE(continuous.quadratic, continuous.linear - 1e-3 * std::max(1.0, std::abs(continuous.linear)));
  }
  ASSERT_GT(trials, 10);
  EXPECT_GT(compared, 10);
  // The interior-point root proves a bound on most instances.
  EXPECT_GE(4 * quadraticFinite, 3 * trials);
}

TEST(MinlpConfigurations, TheLinearRootOfACompletedSquareUsesIntegralityTheQuadraticOneDoesNot) {
  // min c x^2 + b x over x in [lower, upper], one row that never binds;
  // the continuous minimum -b^2 / 4c lies halfway between two integers.
  struct Case {
    int lower, upper, c, b;
  };
  const Case cases[] = {{-2, 2, 1, -1}, {-3, 1, 1, 1}, {0, 4, 2, -6}};
  for (const Case& c : cases) {
    SmallInstance instance;
    instance.lower = {c.lower};
    instance.upper = {c.upper};
    instance.quadratic = {c.c};
    instance.linear = {c.b};
    instance.rows = {LinearRow{{1}, 10}};
    SCOPED_TRACE(instance.describe());
    const double optimum = instance.bruteForce();
    const double relaxed = -static_cast<double>(c.b * c.b) / (4.0 * c.c);
    ASSERT_GT(optimum, relaxed + 0.1);
    const RootBounds integral = rootBounds(instance, optimum);
    ASSERT_TRUE(integral.solved);
    EXPECT_GT(integral.linear, relaxed + 1e-3);
    EXPECT_NEAR(integral.quadratic, relaxed, 1e-3 * std::max(1.0, std::abs(relaxed)));
    instance.integer = false;
    const RootBounds continuous = rootBounds(instance, relaxed);
    ASSERT_TRUE(continuous.solved);
    EXPECT_NEAR(continuous.quadratic, relaxed, 1e-3 * std::max(1.0, std::abs(relaxed)));
  }
}

TEST(MinlpLinearConfiguration, AMipRootOverAQuadraticObjectiveNeverBoundsAboveTheOptimum) {
  // With dualStrategy 0 the root runs the MIP solver, which sees the
  // linear objective terms only: its bound is not one of the model.
  std::mt19937 rng(31);
  int checked = 0;
  for (int trial = 0; trial < 15; ++trial) {
    const SmallInstance instance = randomInstance(rng, true);
    const double optimum = instance.bruteForce();
    if (optimum == kInf) continue;
    Bench bench(instance.dff(), [](NlpParameters& p) { p.dualStrategy = 0; });
    ASSERT_NE(bench.run->model, nullptr) << instance.describe();
    bench.presolveQueueModel();
    if (!bench.run->model->domain.consistent || bench.run->model->nbVariables == 0) continue;
    std::unique_ptr<MinlpConfiguration> linear = makeLinearConfiguration(bench.sources());
    ASSERT_NE(linear, nullptr) << instance.describe();
    Recorder recorder(*linear);
    const double bound = rootBound(*linear, recorder);
    ++checked;
    EXPECT_LE(bound, optimum + slack(optimum)) << instance.describe();
    for (const double b : recorder.bounds) EXPECT_LE(b, optimum + slack(optimum)) << instance.describe();
  }
  EXPECT_GT(checked, 5);
}

TEST(MinlpQuadraticConfiguration, WithTheAugmentedLagrangianDualSolverTheRootIsSolved) {
  Bench bench(heuristic_test_support::knapsackDff(), [](NlpParameters& p) {
    p.dualStrategy = 2;
    p.dualSolver = 0;
    p.minlpPresolveEnabled = false;
  });
  std::unique_ptr<MinlpConfiguration> quadratic = makeQuadraticConfiguration(bench.sources());
  ASSERT_NE(quadratic, nullptr);
  Recorder recorder(*quadratic);
  runStages(*quadratic, recorder);
  ASSERT_NE(quadratic->dualSolver(), nullptr);
  EXPECT_NE(dynamic_cast<const NLPALDualModel*>(quadratic->dualModel()), nullptr);
  EXPECT_EQ(quadratic->dualSolver()->name(), "Augmented Lagrangian");
  EXPECT_NE(quadratic->rootNode(), nullptr);
  for (const std::string& reason : recorder.retired) EXPECT_NE(reason, "no dual solver");
}

TEST(MinlpQuadraticConfiguration, AugmentedLagrangianRootBoundsAreValidAndMeetTheInteriorPointOnes) {
  std::mt19937 rng(1333);
  int trials = 0;
  int finite = 0;
  for (int trial = 0; trial < 25; ++trial) {
    const SmallInstance instance = randomInstance(rng, true);
    const double optimum = instance.bruteForce();
    if (optimum == kInf) continue;
    double bounds[2] = {-kInf, -kInf};
    bool usable = true;
    for (const std::int32_t dualSolver : {0, 1}) {
      Bench bench(instance.dff(), [dualSolver](NlpParameters& p) {
        p.dualStrategy = 3;
        p.dualSolver = dualSolver;
      });
      ASSERT_NE(bench.run->model, nullptr) << instance.describe();
      bench.run->dff->isLinear = 0;
      bench.presolveQueueModel();
      if (!bench.run->model->domain.consistent || bench.run->model->nbVariables == 0) {
        usable = false;
        break;
      }
      std::unique_ptr<MinlpConfiguration> quadratic = makeQuadraticConfiguration(bench.sources());
      ASSERT_NE(quadratic, nullptr) << instance.describe();
      Recorder recorder(*quadratic);
      bounds[dualSolver] = rootBound(*quadratic, recorder);
      EXPECT_LE(bounds[dualSolver], optimum + slack(optimum)) << "dualSolver " << dualSolver << " "
                                                              << instance.describe();
      for (const double b : recorder.bounds) EXPECT_LE(b, optimum + slack(optimum)) << instance.describe();
    }
    if (!usable) continue;
    ++trials;
    if (std::isfinite(bounds[0])) ++finite;
    // Both bound the same convexified relaxation from below, each to its
    // own accuracy.
    if (std::isfinite(bounds[0]) && std::isfinite(bounds[1])) {
      EXPECT_NEAR(bounds[0], bounds[1], 1e-3 * std::max(1.0, std::abs(bounds[1]))) << instance.describe();
    }
  }
  ASSERT_GT(trials, 10);
  EXPECT_GE(4 * finite, 3 * trials);
}

// --- Cost formulas.

TEST(ConfigurationCosts, LinearAndQuadraticFormulas) {
  struct LinearCase {
    std::uint64_t z, r, c, i, t;
    double expected;
  };
  for (const LinearCase& k : {LinearCase{10, 4, 3, 12, 2, 33.0 + 3.0 * 7 * 12 / 2},
                              LinearCase{7, 2, 0, 5, 0, 49.0 + 3.0 * 2 * 5},
                              LinearCase{0, 0, 0, 0, 0, 0.0}, LinearCase{5, 1, 2, 3, 4, 12.0 + 3.0 * 3 * 3 / 4}}) {
    EXPECT_DOUBLE_EQ(linearCostEstimate(k.z, k.r, k.c, k.i, k.t), k.expected) << k.z << " " << k.c;
  }
  struct QuadraticCase {
    std::uint64_t n, l, s;
    double expected;
  };
  for (const QuadraticCase& k : {QuadraticCase{5, 10, 4, 6.0 * 10 / 4}, QuadraticCase{3, 7, 0, 2.0 * 7},
                                 QuadraticCase{1, 100, 1, 0.0}}) {
    EXPECT_DOUBLE_EQ(quadraticCostEstimate(k.n, k.l, k.s), k.expected) << k.n;
  }
}

TEST(ConfigurationCosts, NodeQuotaIsOneForTheQuadraticKindAndUnlimitedForTheLinearOne) {
  Bench bench(heuristic_test_support::knapsackDff(), [](NlpParameters& p) { p.dualStrategy = 3; });
  bench.run->dff->isLinear = 0;
  const auto linear = makeLinearConfiguration(bench.sources());
  const auto quadratic = makeQuadraticConfiguration(bench.sources());
  ASSERT_NE(linear, nullptr);
  ASSERT_NE(quadratic, nullptr);
  EXPECT_EQ(linear->nodeQuota(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(quadratic->nodeQuota(), 1u);
}

// --- Crossover.

TEST(ConfigurationFactories, TheMipConversionTakesOverTheLinearConfiguration) {
  std::mt19937 rng(5);
  int converted = 0;
  for (int trial = 0; trial < 40 && converted < 5; ++trial) {
    const SmallInstance instance = randomInstance(rng, false);
    const double optimum = instance.bruteForce();
    if (optimum == kInf) continue;
    Bench bench(instance.dff(), [](NlpParameters& p) { p.dualStrategy = 3; });
    ASSERT_NE(bench.run->model, nullptr) << instance.describe();
    bench.run->dff->isLinear = 0;
    std::unique_ptr<MinlpConfiguration> linear = makeLinearConfiguration(bench.sources());
    ASSERT_NE(linear, nullptr) << instance.describe();
    const FactoredModel* model = linear->factoredModel();
    {
      Recorder recorder(*linear);
      linear->initialize();
      if (!recorder.stops.empty()) continue;  // settled by presolve
      linear->build();
    }
    ++converted;
    std::unique_ptr<Configuration> mip = convertToMipConfiguration(std::move(linear));
    ASSERT_NE(mip, nullptr) << instance.describe();
    EXPECT_EQ(mip->name(), "Mip");
    EXPECT_EQ(mip->factoredModel(), model);
    EXPECT_NE(mip->convexRelaxation(), nullptr);
    EXPECT_NE(mip->solutionHandler(), nullptr);
    Recorder recorder(*mip);
    mip->solve();
    EXPECT_NEAR(recorder.best, optimum, slack(optimum)) << instance.describe();
    EXPECT_LE(mip->bestBound(), optimum + slack(optimum)) << instance.describe();
    EXPECT_EQ(recorder.retired, std::vector<std::string>{"solve ended"}) << instance.describe();
  }
  EXPECT_EQ(converted, 5);
  EXPECT_EQ(convertToMipConfiguration(nullptr), nullptr);
}

}  // namespace vorlan::configurations_test
