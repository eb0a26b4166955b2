// The diving primitives of the primal heuristic frame against a scripted
// relaxation solver: which fixings re-solve, what each solve outcome does
// to the candidates, the iteration count, and the heuristic mode of the
// propagation.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeuristicTestSupport.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan::primal_heuristic_diving_test {

using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::kInf;
using heuristic_test_support::N;

// One scripted solve outcome.
struct Outcome {
  // The defaults describe a solve that keeps its candidate: the status is optimal, and a dual
  // bound of minus infinity can exceed no cutoff.
  std::uint16_t status = kSolverStatusOptimal;
  double dualBound = -kInf;
  // Asks the model to stop during the solve while the status is still reported as scripted, so the
  // heuristic has to notice the stop request itself and not just the status.
  bool stopModel = false;
};

// Answers each solveFrom with the next scripted outcome (optimal with an
// infinite dual bound once the script is spent), 3 iterations each, and
// records how many variables were fixed at each call.
class ScriptedSolver final : public AbstractSolver {
public:
  // Keeps a plain pointer to the model, so the model has to outlive the solver.
  ScriptedSolver(FactoredModel& model, const NlpParameters& parameters)
      : AbstractSolver(nullptr, &parameters), factored(&model) {}
  // Like resolve, this forwards to solveFrom, so whichever entry point the heuristic picks, one
  // call uses up one outcome and adds one entry to fixedAtCalls.
  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override { solveFrom(solution, statistics, 0); }
  void solveFrom(SolverSolution& solution, SolverRunStatistics*, std::uint32_t) override {
    std::uint64_t fixed = 0;
    // The count is taken from the live domain before the outcome is applied. It therefore includes
    // variables fixed by propagation as well as those the heuristic fixed directly.
    for (std::uint64_t v = 0; v < factored->domain.nbVariables(); ++v) fixed += factored->domain.isFixed(v) ? 1 : 0;
    fixedAtCalls.push_back(fixed);
    Outcome outcome;
    if (!script.empty()) {
      outcome = script.front();
      script.pop_front();
    }
    if (outcome.stopModel) factored->requestStop();
    solution.status = outcome.status;
    solution.dualBound = outcome.dualBound;
    // The constant count lets the tests derive the expected total as 3 times the number of solves.
    // The solution's values are not written, so the point the caller passed in survives the solve;
    // the final point checked in ExecuteDivesAndRestores depends on that.
    solution.iterations = 3;
  }
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override {
    solveFrom(solution, statistics, options);
  }
  std::string name() const override { return "scripted"; }

  FactoredModel* factored;
  std::deque<Outcome> script;
  std::vector<std::uint64_t> fixedAtCalls;
};

// Bounds of the solver-side model, and counts of what the heuristic asked.
class RecordingRelaxation final : public DivingRelaxation {
public:
  // The bounds are the relaxation's own copy. They do not follow later changes of the model's
  // domain, so a test can make the two differ.
  RecordingRelaxation(std::vector<double> lower, std::vector<double> upper)
      : lower(std::move(lower)), upper(std::move(upper)) {}
  const std::vector<double>& lowerBounds() const override { return lower; }
  const std::vector<double>& upperBounds() const override { return upper; }
  void updateAtPoint(const std::vector<double>& point) override { points.push_back(point); }
  void tightenByReducedCosts(const SolverSolution&) override {
    ++tightenings;
    // Works as a countdown: with 1, the first call brings it to 0 and marks the domain
    // inconsistent, and later calls see 0 and do nothing. A start value of 0 leaves the domain
    // alone throughout. The domain pointer must be set before a positive count is used.
    if (emptyDomainAtTightening > 0 && --emptyDomainAtTightening == 0) domain->consistent = false;
  }

  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::vector<double>> points;
  int tightenings = 0;
  int emptyDomainAtTightening = 0;  // the n-th tightening empties the domain
  FactoredDomain* domain = nullptr;
};

// Dives over every variable in index order.
class Diver final : public PrimalHeuristic {
public:
  // The base class is constructed before the scripted solver and the recording relaxation exist,
  // so the pointers to them are set in the body. They point into this very object.
  explicit Diver(HeuristicSetup& setup)
      : PrimalHeuristic(*setup.dffSolution, setup.model(), setup.random, setup.statistics()),
        scripted(setup.model(), *setup.model().parameters),
        recording(setup.model().domain.lowerBounds, setup.model().domain.upperBounds) {
    name = "Diver";
    solver = &scripted;
    relaxation = &recording;
    recording.domain = &setup.model().domain;
  }
  bool isEnabled() override { return true; }
  bool reportsFactoredSolution() const override { return true; }
  double* bestValueStatistic() override { return &statistics->primal.diving; }
  // Passes the general integers along with the binaries, unlike the tests that call dive on
  // binaryVariables directly.
  bool run() override {
    std::vector<std::uint64_t> all(model->nbVariables);
    for (std::uint64_t v = 0; v < all.size(); ++v) all[v] = v;
    return dive(all);
  }

  ScriptedSolver scripted;
  RecordingRelaxation recording;
};

// n binaries, sum <= n + 5 (never binding); minimise their sum.
std::unique_ptr<LightDff> looseBinariesDff(std::uint64_t n) {
  // The sum can reach at most n, below the limit n + 5, so the row never fixes a variable by
  // propagation. After the k-th fixing exactly k variables are fixed, which makes the recorded
  // counts predictable.
  heuristic_test_support::DffTestBuilder b;
  std::vector<std::uint64_t> variables;
  for (std::uint64_t i = 0; i < n; ++i) variables.push_back(b.intVar(0, 1));
  const auto sum = b.add(N::Sum, variables, {0});
  b.constraint(b.add(N::Leq, {sum, b.constant(static_cast<double>(n + 5))}));
  b.objective(b.add(N::Sum, variables, {0}), true);
  return b.build();
}

SolverSolution startAt(std::vector<double> values) {
  SolverSolution start;
  start.values = std::move(values);
  return start;
}

// With 25 variables the solves come after fixings 2, 4, ..., 24, which makes 12 solves and 12 x 3
// = 36 iterations. The 25th fixing is not followed by a solve.
TEST(PrimalHeuristicDivingTest, TwentyFiveVariablesResolveAtEveryOtherFixing) {
  HeuristicSetup setup(looseBinariesDff(25));
  Diver h(setup);
  h.solution = startAt(std::vector<double>(25, 1.0));
  ASSERT_TRUE(h.dive(h.binaryVariables));
  std::vector<std::uint64_t> expected;
  for (std::uint64_t k = 2; k <= 24; k += 2) expected.push_back(k);
  EXPECT_EQ(h.scripted.fixedAtCalls, expected);
  EXPECT_EQ(h.iters, 36u);
  // Each of the 12 solves goes with one update of the relaxation and one tightening by reduced
  // costs.
  EXPECT_EQ(h.recording.points.size(), 12u);
  EXPECT_EQ(h.recording.tightenings, 12);
  // Calling dive directly leaves the fixings in the domain. Putting the domain back is the work of
  // execute, tested further down.
  EXPECT_EQ(setup.model().domain.lowerBounds, std::vector<double>(25, 1.0));
}

TEST(PrimalHeuristicDivingTest, NineVariablesResolveAtEveryFixing) {
  HeuristicSetup setup(looseBinariesDff(9));
  Diver h(setup);
  // The start value 0.2 is rounded before it is tried, so each variable ends at 0 and not at a
  // fractional value.
  h.solution = startAt(std::vector<double>(9, 0.2));
  ASSERT_TRUE(h.dive(h.binaryVariables));
  EXPECT_EQ(h.scripted.fixedAtCalls, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(setup.model().domain.upperBounds, std::vector<double>(9, 0.0));
}

TEST(PrimalHeuristicDivingTest, ExecuteDivesAndRestores) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  // At this trace level execute writes its closing line with ticks and iterations, which is
  // checked below.
  setup.model().setTraceLevel(7);
  heuristic_test_support::TraceLines trace(setup.model());
  const std::vector<double> upper = setup.model().domain.upperBounds;
  Diver h(setup);
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  // b0 = 1 fixes b1 and b2 by propagation; y = 2.6 rounds to 3. Two solves.
  h.execute(startAt({0.9, 0.7, 0.6, 2.6}));
  // The first solve sees b0, b1 and b2 fixed. The dive then passes over b1 and b2 without solving,
  // and the second solve follows the fixing of y, with all 4 fixed.
  EXPECT_EQ(h.scripted.fixedAtCalls, (std::vector<std::uint64_t>{3, 4}));
  // The dive ends with the start values clamped into the fixed bounds.
  EXPECT_EQ(h.solution.values, (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
  EXPECT_EQ(h.iters, 6u);
  EXPECT_EQ(trace.lines.back(), "Ticks : " + std::to_string(h.ticks) + ", iters : 6\n");
  // The dive had fixed all four variables, so equal upper bounds show that execute restored the
  // domain.
  EXPECT_EQ(setup.model().domain.upperBounds, upper);
}

TEST(PrimalHeuristicDivingTest, RelaxationIsUpdatedAtTheClampedPoint) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  Diver h(setup);
  // The relaxation's upper bound for y is set to 2 while the domain still allows 3. This tells
  // apart which bounds are used for clamping.
  h.recording.upper = {1.0, 1.0, 1.0, 2.0};
  h.solution = startAt({5.0, -1.0, 0.5, 9.0});
  ASSERT_TRUE(h.fixVariableAndResolve(2, 0.0, 0.0, 1.0));
  ASSERT_EQ(h.recording.points.size(), 1u);
  // The start point 5, -1, 0.5, 9 is clamped into the relaxation's bounds: 5 becomes 1, -1 becomes
  // 0 and 9 becomes 2, not 3. The third entry stays at 0.5 although that variable was just fixed
  // to 0, because the recorded bounds do not follow the domain.
  EXPECT_EQ(h.recording.points[0], (std::vector<double>{1.0, 0.0, 0.5, 2.0}));
}

struct ResolveCase {
  const char* name;
  std::vector<Outcome> script;
  // The cutoff a dual bound is compared with; infinity switches the comparison off.
  double objectiveUpperBound;
  int emptyDomainAtTightening;
  bool succeeds;
  std::size_t solves;
  // The value y is fixed to, so both of its bounds are compared with this number.
  double yLower;  // bounds of y afterwards when it succeeds
};

// An infeasible solve, a dual bound above the cutoff or a domain emptied by tightening discards
// just the current candidate, and the next one is tried. A solver failure or a stop request ends
// the call at once, even with candidates left. A bound of 1e-5 against a cutoff of 0 is still
// tolerated, while 10 is not.
TEST(PrimalHeuristicDivingTest, SolveOutcomesDecideTheCandidates) {
  // y with target 1 in [0, 3]: candidates 1, 0 (b0 would need 2:
  // inconsistent before any solve), 3.
  const ResolveCase cases[] = {
      {"optimal keeps the first", {}, kInf, 0, true, 1, 1.0},
      {"infeasible moves on", {{kSolverStatusInconsistent}}, kInf, 0, true, 2, 3.0},
      {"failure ends the call", {{kSolverStatusFail}}, kInf, 0, false, 1, 0.0},
      {"presolve failure ends the call", {{kSolverStatusPresolveFailure}}, kInf, 0, false, 1, 0.0},
      {"stop ends the call", {{kSolverStatusOptimal, -kInf, true}}, kInf, 0, false, 1, 0.0},
      {"bound above the cutoff moves on", {{kSolverStatusOptimal, 10.0}}, 0.0, 0, true, 2, 3.0},
      {"bound within the gap keeps it", {{kSolverStatusOptimal, 1e-5}}, 0.0, 0, true, 1, 1.0},
      {"emptied by reduced costs moves on", {}, kInf, 1, true, 2, 3.0},
      {"nothing left", {{kSolverStatusInconsistent}, {kSolverStatusInconsistent}}, kInf, 0, false, 2, 0.0},
  };
  for (const ResolveCase& c : cases) {
    HeuristicSetup setup(heuristic_test_support::knapsackDff());
    FactoredModel& model = setup.model();
    model.domain.objectiveUpperBound = c.objectiveUpperBound;
    Diver h(setup);
    h.scripted.script.assign(c.script.begin(), c.script.end());
    h.recording.emptyDomainAtTightening = c.emptyDomainAtTightening;
    h.solution = startAt({0.0, 0.0, 0.0, 1.0});
    EXPECT_EQ(h.fixVariableAndResolve(3, 1.0, 0.0, 3.0), c.succeeds) << c.name;
    // When the first solve is infeasible the count is 2, not 3: candidate 1 is solved, 0 is
    // rejected by propagation without a solve, and 3 is solved and kept.
    EXPECT_EQ(h.scripted.fixedAtCalls.size(), c.solves) << c.name;
    // Iterations of solves that failed or were discarded count too.
    EXPECT_EQ(h.iters, 3 * c.solves) << c.name;
    // After a failed call the state of the domain is left unchecked; just the return value and the
    // counts matter there.
    if (c.succeeds) {
      EXPECT_TRUE(model.domain.consistent) << c.name;
      EXPECT_EQ(model.domain.lowerBounds[3], c.yLower) << c.name;
      EXPECT_EQ(model.domain.upperBounds[3], c.yLower) << c.name;
      // No change is left pending in the checkpoint after a success, so the accepted fixing is not
      // undone along with a later candidate.
      EXPECT_TRUE(h.checkpoint.changedVariables().empty()) << c.name;
    }
  }
}

TEST(PrimalHeuristicDivingTest, FailedBinaryIsRetriedAtTheOtherValue) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  Diver h(setup);
  // b0 at 1: infeasible twice (its two candidates), then the retry at 0
  // meets two infeasible solves as well: the dive fails after 4 solves.
  h.scripted.script.assign(4, Outcome{kSolverStatusInconsistent});
  h.solution = startAt({1.0, 0.0, 0.0, 3.0});
  EXPECT_FALSE(h.dive({0}));
  EXPECT_EQ(h.scripted.fixedAtCalls.size(), 4u);
  // With one infeasible solve only, the first call already succeeds at 0.
  HeuristicSetup second(heuristic_test_support::knapsackDff());
  Diver g(second);
  g.scripted.script.assign(1, Outcome{kSolverStatusInconsistent});
  g.solution = startAt({1.0, 0.0, 0.0, 3.0});
  EXPECT_TRUE(g.dive({0}));
  // The first outcome rejects value 1. The script is then spent, so the second solve is optimal by
  // default and keeps 0 without a second call for the variable.
  EXPECT_EQ(second.model().domain.upperBounds[0], 0.0);
  EXPECT_EQ(g.scripted.fixedAtCalls.size(), 2u);
}

// Two start values are given for four variables. The variable to fix, 0, does have one, yet the
// dive refuses because the size is checked against the whole model, and it does so before any
// solve.
TEST(PrimalHeuristicDivingTest, DiveNeedsAStartValuePerVariable) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  Diver h(setup);
  h.solution = startAt({1.0, 0.0});
  EXPECT_FALSE(h.dive({0}));
  EXPECT_TRUE(h.scripted.fixedAtCalls.empty());
}

// A NaN target does not make the call fail: the bounds of the variable still serve as candidates.
TEST(PrimalHeuristicDivingTest, NaNCandidatesAreSkipped) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  Diver h(setup);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // y: [NaN, 0, 3, 0 -> already listed]; 0 is inconsistent, 3 is kept.
  ASSERT_TRUE(h.fixVariable(3, nan, 0.0, 3.0));
  EXPECT_EQ(model.domain.lowerBounds[3], 3.0);
  EXPECT_EQ(model.domain.upperBounds[3], 3.0);
}

TEST(PrimalHeuristicDivingTest, HeuristicModeSkipsLargeConstraints) {
  for (const bool heuristicMode : {false, true}) {
    HeuristicSetup setup(heuristic_test_support::knapsackDff());
    FactoredModel& model = setup.model();
    // Every row is larger than 10 x 0.
    model.parameters->maxAbbtCtrSize = 0;
    Diver h(setup);
    // The mode is set by hand because fixVariable is called here without execute, which would
    // otherwise switch it on.
    model.fbbt->heuristicMode = heuristicMode;
    ASSERT_TRUE(h.fixVariable(0, 1.0, 0.0, 1.0));
    // In normal mode the packing row is propagated and b0 = 1 pushes the upper bound of b1 to 0.
    // In heuristic mode the row is over the size limit and skipped, so b1 keeps its bound of 1.
    EXPECT_EQ(model.domain.upperBounds[1], heuristicMode ? 1.0 : 0.0) << heuristicMode;
  }
}

// Records whether the engine is in heuristic mode while it runs.
class ModeProbe final : public PrimalHeuristic {
public:
  explicit ModeProbe(HeuristicSetup& setup)
      : PrimalHeuristic(*setup.dffSolution, setup.model(), setup.random, setup.statistics()) {
    name = "ModeProbe";
  }
  bool isEnabled() override { return true; }
  bool reportsFactoredSolution() const override { return false; }
  double* bestValueStatistic() override { return &statistics->primal.diving; }
  bool run() override {
    // Copies the flag during the run, since execute has cleared it again by the time the test can
    // look.
    modeInRun = fbbt->heuristicMode;
    // Returning false ends the run as a failure, so no solution is needed for this probe.
    return false;
  }
  bool modeInRun = false;
};

TEST(PrimalHeuristicDivingTest, ExecuteSetsTheHeuristicModeWhileItRuns) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  ModeProbe h(setup);
  h.execute(startAt({0.0, 0.0, 0.0, 0.0}));
  EXPECT_TRUE(h.modeInRun);
  // The flag must not stay on after execute, or later propagations on the same model would skip
  // large rows.
  EXPECT_FALSE(setup.model().fbbt->heuristicMode);
}

}  // namespace vorlan::primal_heuristic_diving_test
