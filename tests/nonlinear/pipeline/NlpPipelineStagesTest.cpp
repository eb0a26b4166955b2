/*
 * Runs whole pipelines on small models and checks which stages were entered, in which order, and
 * what solution, bound and status came out. solveNlpWithDff() picks a tree by its kind (0
 * augmented Lagrangian, 1 interior point, 2 SLEQP), and solveLpWithDff() takes a mode for linear
 * models. PipelineRun attaches a recorder before the solve, and stages() filters its messages down
 * to the known stage names. Most runs switch the restarts off: the multistart stage is then still
 * announced, but the run ends by itself, whereas the runs with restarts on HS071 need a stop to
 * return.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/pipeline/NlpPipeline.h"
#include "../dff/DffTestBuilder.h"
#include "../oracles/HockSchittkowski.h"
#include "PipelineRecorder.h"

namespace vorlan {
namespace nlp_pipeline_stages_test {

using dff_test_builder::DffTestBuilder;
using hock_schittkowski::HsProblem;
using pipeline_recorder::PipelineRecorder;
using N = DffNodeType;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The messages that count as stages. Other lines, such as "Starting NLP solve with DFF", stay out
// of stages(), so a new stage has to be added here before the expected lists can see it.
const std::vector<std::string> kStageNames = {
    "Create AL model",
    "Perform multistart with AL",
    "Create SLEQP model",
    "Perform multistart with SLEQP",
    "Create Ipm model",
    "Create Ipm params and solver",
    "Solve with Ipm without fixing tight bounds",
    "Solve with Ipm with tight bounds fixing",
    "Perform multistart with Ipm",
    "Solve with Ipm using quasi-Newton",
    "Find a feasible solution with Ipm",
    "Solve with Ipm",
    "Starting LP solve with DFF",
};

NlpParameters withRestarts(bool restarts) {
  NlpParameters parameters;
  parameters.nlpMultistart = restarts;
  return parameters;
}

NlpParameters withoutRestarts() { return withRestarts(false); }

// A pipeline over a graph with a recorder attached.
struct PipelineRun {
  // The recorder holds the pipeline so that it can request a stop itself: a stopAtTick above 0
  // names the tick at which it does so, and 0 leaves the run alone.
  PipelineRun(const LightDff& dff, NlpParameters parameters, InitialSolution initial = {}, int stopAtTick = 0)
      : params(parameters), pipeline(dff, params, random, initial), recorder(&pipeline, stopAtTick) {
    pipeline.addCallback(&recorder);
  }
  std::vector<std::string> stages() const { return recorder.among(kStageNames); }
  // The best solution's variable values (NaN without a best solution).
  std::vector<double> bestPoint(const LightDff& dff) const {
    // NaN makes each later EXPECT_NEAR or EXPECT_LE on the point fail, so a missing solution
    // cannot pass for a good one. The full length keeps the callers' indexing valid.
    if (pipeline.bestSolution().empty()) return std::vector<double>(dff.nbVariables, std::nan(""));
    std::vector<double> x;
    // The best solution holds one value per graph node, not per variable, so the variables are
    // picked out by their node indices.
    for (std::uint64_t v : dff.variables) x.push_back(pipeline.bestSolution()[v]);
    return x;
  }

  // The order of these members matters: the pipeline is constructed from params and random, and
  // the recorder from the pipeline, so each must be declared after what it uses.
  NlpParameters params;
  RandomGenerator random{1};
  NlpPipeline pipeline;
  PipelineRecorder recorder;
};

TEST(NlpPipelineStagesTest, AConvexProblemEndsOptimalWithATightDualBound) {
  HsProblem hs = hock_schittkowski::makeProblem("HS035");
  PipelineRun run(*hs.dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(1);
  // Placed after the solve because the transcript is taken when this line runs; any earlier it
  // would miss the stages.
  SCOPED_TRACE(run.recorder.transcript());
  // The gap closes after the first solve: the runner stops before the restarts.
  const std::vector<std::string> expected = {"Create Ipm model", "Create Ipm params and solver",
                                             "Solve with Ipm without fixing tight bounds"};
  EXPECT_EQ(run.stages(), expected);
  EXPECT_EQ(run.recorder.messages.front(), "Starting NLP solve with DFF\n");
  EXPECT_TRUE(run.recorder.said("Internal stop received (OPT)\n"));
  EXPECT_EQ(run.pipeline.status(), kPipelineOptimal);
  EXPECT_NEAR(run.pipeline.bestValue(), hs.optimum, 1e-4);
  // When minimising, a valid dual bound lies at or below the best value. The next check then asks
  // that the two are within the gap limit, which is what the optimal status claims.
  EXPECT_LE(run.pipeline.dualBound(), run.pipeline.bestValue());
  EXPECT_LE(std::fabs(run.pipeline.bestValue() - run.pipeline.dualBound()), run.params.gapLimit);
  EXPECT_LE(hock_schittkowski::maxViolationAt(*hs.dff, run.bestPoint(*hs.dff)), 1e-6);
  EXPECT_GE(run.recorder.solutions, 1);
  EXPECT_GE(run.recorder.bounds, 1);
}

// The same tree as in the convex case, but a local solve cannot close the gap here, so the run
// goes on to the multistart stage. With restarts switched off that stage returns at once.
TEST(NlpPipelineStagesTest, ANonConvexProblemKeepsItsBoundAndReachesTheRestarts) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  // Read before the run, so that the check below compares with the bound the objective node had at
  // the start.
  const double initialBound = hs.dff->lower[hs.dff->objectives[0]];
  PipelineRun run(*hs.dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(1);
  SCOPED_TRACE(run.recorder.transcript());
  const std::vector<std::string> expected = {"Create Ipm model", "Create Ipm params and solver",
                                             "Solve with Ipm without fixing tight bounds",
                                             "Perform multistart with Ipm"};
  EXPECT_EQ(run.stages(), expected);
  EXPECT_NEAR(run.pipeline.bestValue(), 17.0140173, 1e-5);
  const std::vector<double> x = run.bestPoint(*hs.dff);
  const std::vector<double> reference = {1.0, 4.74299964, 3.82114998, 1.37940829};
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(x[j], reference[j], 1e-3) << "x" << j + 1;
  // A local optimum of a non-convex model bounds nothing.
  EXPECT_EQ(run.pipeline.dualBound(), initialBound);
  EXPECT_EQ(run.recorder.bounds, 0);
  // No stop was requested and the gap stayed open: the tree simply ran out of stages, which sets
  // no status even though a good solution was found.
  EXPECT_EQ(run.pipeline.status(), kPipelineUnset);
}

TEST(NlpPipelineStagesTest, TheAugmentedLagrangianTreeSolvesAndRunsItsRestarts) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  PipelineRun run(*hs.dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(0);
  SCOPED_TRACE(run.recorder.transcript());
  const std::vector<std::string> expected = {"Create AL model", "Perform multistart with AL"};
  EXPECT_EQ(run.stages(), expected);
  EXPECT_EQ(run.pipeline.solverName(), "Augmented Lagrangian");
  EXPECT_EQ(run.pipeline.primalStatistics().solverName, "al");
  // The error is relative to the optimum: 1e-6 of 17.014 allows about 1.7e-5 in the value.
  EXPECT_LE(std::fabs(run.pipeline.bestValue() - 17.0140173) / 17.0140173, 1e-6) << run.pipeline.bestValue();
  EXPECT_LE(hock_schittkowski::maxViolationAt(*hs.dff, run.bestPoint(*hs.dff)), 1e-6);
  // Guards against a stage that is announced but then only reports itself as not available; the
  // stage list alone would not show that.
  for (const std::string& line : run.recorder.messages) EXPECT_EQ(line.find("not available"), std::string::npos) << line;
}

// The graph with its equality rows written a second time: the same
// problem, whose constraint gradients are linearly dependent at every point.
std::unique_ptr<LightDff> withDuplicatedEqualities(const LightDff& dff) {
  // The creator starts from the source graph, so the source's operand indices stay valid in it.
  // The loop runs over the source's own equality list, which the added rows do not lengthen.
  LightDFFCreator creator(dff);
  for (const std::uint64_t row : dff.equalities) {
    // The copy takes over the row's bounds and shares its two operand nodes. addOperand() names no
    // node, so both calls have to follow directly after the addNode() they belong to.
    const NodeHandle copy = creator.addNode(N::Eq, dff.lower[row], dff.upper[row], false, 0, false, false);
    creator.addOperand(dff.operand(row, 0));
    creator.addOperand(dff.operand(row, 1));
    creator.addConstraint(copy.index);
  }
  return creator.create(0, 0);
}

TEST(NlpPipelineStagesTest, TheSleqpTreeSolvesAndRunsItsRestarts) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  PipelineRun run(*hs.dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(2);
  SCOPED_TRACE(run.recorder.transcript());
  const std::vector<std::string> expected = {"Create SLEQP model", "Perform multistart with SLEQP"};
  EXPECT_EQ(run.stages(), expected);
  EXPECT_EQ(run.pipeline.solverName(), "NLP SLEQP");
  EXPECT_LE(std::fabs(run.pipeline.bestValue() - 17.0140173) / 17.0140173, 1e-6) << run.pipeline.bestValue();
  EXPECT_LE(hock_schittkowski::maxViolationAt(*hs.dff, run.bestPoint(*hs.dff)), 1e-6);
}

// Kind 2 has no fallback stage: when the model cannot be created, the run ends after this first
// stage, without a solution and without entering the restarts.
TEST(NlpPipelineStagesTest, WithoutAnSleqpModelTheTreeEnds) {
  // Two objectives: no solver-side model takes the graph.
  DffTestBuilder b;
  const auto x = b.floatVar(-1, 1);
  b.objective(x, true);
  b.objective(x, false);
  const std::unique_ptr<LightDff> dff = b.build();
  PipelineRun run(*dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(2);
  SCOPED_TRACE(run.recorder.transcript());
  EXPECT_EQ(run.stages(), std::vector<std::string>{"Create SLEQP model"});
  EXPECT_EQ(run.pipeline.bestValue(), kInf);
}

// Dependent constraint gradients make the linear systems of a solver singular unless it deals with
// them. Both trees must still reach the optimum of the plain problem, without taking other stages
// than they do there.
TEST(NlpPipelineStagesTest, DuplicatedEqualityRowsAreSolvedByBothTreesInTheirOrder) {
  for (const char* name : {"HS071"}) {
    SCOPED_TRACE(name);
    HsProblem hs = hock_schittkowski::makeProblem(name);
    const std::unique_ptr<LightDff> doubled = withDuplicatedEqualities(*hs.dff);
    ASSERT_NE(doubled, nullptr);
    // Confirms that the rows were really doubled. Had the creator merged the equal rows, the test
    // would pass without testing anything.
    ASSERT_EQ(doubled->nbEqualities, 2 * hs.dff->nbEqualities);
    struct Case {
      int kind;
      std::vector<std::string> stages;
    };
    for (const Case& c :
         {Case{2, {"Create SLEQP model", "Perform multistart with SLEQP"}},
          Case{1,
               {"Create Ipm model", "Create Ipm params and solver", "Solve with Ipm without fixing tight bounds",
                "Perform multistart with Ipm"}}}) {
      PipelineRun run(*doubled, withoutRestarts());
      run.pipeline.solveNlpWithDff(c.kind);
      SCOPED_TRACE(run.recorder.transcript());
      EXPECT_EQ(run.stages(), c.stages);
      // The divisor is at least 1, which keeps the measure meaningful for an optimum near zero;
      // for 17.014 it is the optimum itself.
      EXPECT_LE(std::fabs(run.pipeline.bestValue() - hs.optimum) / std::max(1.0, std::fabs(hs.optimum)), 1e-6)
          << run.pipeline.bestValue();
    }
  }
}

// An unknown kind still announces the solve before it finds no tree to run, while an unknown mode
// leaves no message at all. Neither raises an error, and the best value stays at infinity.
TEST(NlpPipelineStagesTest, AnUnknownKindOrModeRunsNoStage) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  PipelineRun run(*hs.dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(3);
  run.pipeline.solveLpWithDff(5);
  EXPECT_EQ(run.recorder.messages, std::vector<std::string>{"Starting NLP solve with DFF\n"});
  EXPECT_EQ(run.pipeline.bestValue(), kInf);
}

TEST(NlpPipelineStagesTest, AStopFromAnotherThreadEndsTheRestarts) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  PipelineRun run(*hs.dff, withRestarts(true));
  // The request comes from outside the solving thread while the restarts are running. The thread
  // refers to run, so it has to be joined before run goes out of scope.
  std::thread stopper([&run] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.pipeline.requestStop();
  });
  // A stop that is never heard leaves the restarts running: the test then
  // never returns and its time-out fails it.
  run.pipeline.solveNlpWithDff(1);
  stopper.join();
  EXPECT_EQ(run.pipeline.status(), kPipelineTime);
  EXPECT_NEAR(run.pipeline.bestValue(), 17.0140173, 1e-5);
}

// min x^2 + y over x in [lower, upper], y in [0, 1].
std::unique_ptr<LightDff> boundsGraph(double lower, double upper) {
  DffTestBuilder b;
  const auto x = b.floatVar(lower, upper);
  const auto y = b.floatVar(0, 1);
  const auto xx = b.add(N::Pow, {x, b.constant(2.0)});
  b.objective(b.add(N::Sum, {xx, y}, {0.0}), true);
  return b.build();
}

// The first interior-point solve leaves tight bounds as they are. Only when it fails does the
// second one run, and it treats variables with nearly equal bounds as fixed.
TEST(NlpPipelineStagesTest, APresolveFailureIsRetriedOnceWithTightBoundsFixed) {
  struct Case {
    const char* what;
    double lower, upper;
    std::vector<std::string> stages;
    double best;
  };
  // Doubles near 1 are about 2.2e-16 apart, so 1 + 1e-15 is a real, non-empty range and not the
  // same number as 1. The optimum there is x = 1, y = 0, with value 1.
  const Case cases[] = {
      // Fixed by the second solve, whose optimum closes the gap at once.
      {"nearly fixed", 1.0, 1.0 + 1e-15,
       {"Create Ipm model", "Create Ipm params and solver", "Solve with Ipm without fixing tight bounds",
        "Solve with Ipm with tight bounds fixing"},
       1.0},
      // Unusable in both: the restarts follow all the same.
      {"lower bound at 1e15", 1e15, kInf,
       {"Create Ipm model", "Create Ipm params and solver", "Solve with Ipm without fixing tight bounds",
        "Solve with Ipm with tight bounds fixing", "Perform multistart with Ipm"},
       kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dff = boundsGraph(c.lower, c.upper);
    PipelineRun run(*dff, withoutRestarts());
    run.pipeline.solveNlpWithDff(1);
    SCOPED_TRACE(run.recorder.transcript());
    EXPECT_EQ(run.stages(), c.stages);
    // Infinity needs the exact comparison: EXPECT_NEAR would subtract infinity from infinity, get
    // NaN and fail.
    if (c.best == kInf) {
      EXPECT_EQ(run.pipeline.bestValue(), kInf);
    } else {
      EXPECT_NEAR(run.pipeline.bestValue(), c.best, 1e-6);
    }
  }
}

// min (x - 1)^2 + (y - 2)^2 over [-5, 5]^2, the objective an external
// function (which gives no second derivatives).
std::unique_ptr<LightDff> externalObjective() {
  DffTestBuilder b;
  const auto x = b.floatVar(-5, 5);
  const auto y = b.floatVar(-5, 5);
  // The Ext node stands for the function itself and takes no operands. Its index is the key under
  // which the callbacks are stored, and the ExtCall node names it as first operand, before the
  // arguments.
  const auto ext = b.add(N::Ext);
  b.dff().externalFunctions.emplace(
      ext, ExternalFunctionEntry{[](const std::vector<double>& a) {
                                   return (a[0] - 1) * (a[0] - 1) + (a[1] - 2) * (a[1] - 2);
                                 },
                                 [](const std::vector<double>& a, std::vector<double>& g) {
                                   g[0] = 2 * (a[0] - 1);
                                   g[1] = 2 * (a[1] - 2);
                                 }});
  b.objective(b.add(N::ExtCall, {ext, x, y}), true);
  return b.build();
}

// Without second derivatives the tree has a single "Solve with Ipm" stage in place of the pair
// with and without fixed tight bounds, and goes from there to the restarts.
TEST(NlpPipelineStagesTest, ExternalFunctionsTakeTheQuasiNewtonTree) {
  auto dff = externalObjective();
  PipelineRun run(*dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(1);
  SCOPED_TRACE(run.recorder.transcript());
  const std::vector<std::string> expected = {"Create Ipm model", "Create Ipm params and solver", "Solve with Ipm",
                                             "Perform multistart with Ipm"};
  EXPECT_EQ(run.stages(), expected);
  EXPECT_NEAR(run.pipeline.bestValue(), 0.0, 1e-5);
  const std::vector<double> x = run.bestPoint(*dff);
  // The value check already implies this: a sum of squares of at most 1e-5 puts each coordinate
  // within sqrt(1e-5), about 0.0032, of its target.
  EXPECT_NEAR(x[0], 1.0, 1e-2);
  EXPECT_NEAR(x[1], 2.0, 1e-2);
  // The tree never takes a bound from a run: the model is not proven convex.
  EXPECT_EQ(run.recorder.bounds, 0);
}

// min x + y and max x - y over [0, 4]^2 with x + y >= 1 and x^2 + y^2 <= 9:
// two objectives, which the interior-point models refuse.
std::unique_ptr<LightDff> twoObjectives() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 4);
  const auto y = b.floatVar(0, 4);
  const auto two = b.constant(2.0);
  const auto sum = b.add(N::Sum, {x, y}, {0.0});
  // The weights follow the operands, one each, with a constant term at the end: this is 1 * x - 1
  // * y + 0.
  const auto diff = b.add(N::SSum, {x, y}, {1.0, -1.0, 0.0});
  const auto squares = b.add(N::Sum, {b.add(N::Pow, {x, two}), b.add(N::Pow, {y, two})}, {0.0});
  b.constraint(b.add(N::Geq, {sum, b.constant(1.0)}));
  b.constraint(b.add(N::Leq, {squares, b.constant(9.0)}));
  // The order of the objectives counts: the first one, x + y minimised, is the one whose value the
  // pipeline reports for a point.
  b.objective(sum, true);
  b.objective(diff, false);
  return b.build();
}

// Both attempts to build a model are refused, the one with hessians and the quasi-Newton one, so
// what remains is a search for any point that satisfies the constraints. No optimality is claimed,
// and the checks ask for feasibility only.
TEST(NlpPipelineStagesTest, WithoutAModelTheTreeFallsBackToAFeasiblePointSearch) {
  auto dff = twoObjectives();
  PipelineRun run(*dff, withoutRestarts());
  run.pipeline.solveNlpWithDff(1);
  SCOPED_TRACE(run.recorder.transcript());
  const std::vector<std::string> expected = {"Create Ipm model", "Solve with Ipm using quasi-Newton",
                                             "Find a feasible solution with Ipm"};
  EXPECT_EQ(run.stages(), expected);
  EXPECT_TRUE(run.recorder.said("Ipm Model creation without hessians failed\n"));
  // The point found on the copy with a constant objective is checked on the
  // graph itself before it counts.
  ASSERT_EQ(run.recorder.solutions, 1);
  const std::vector<double> x = run.bestPoint(*dff);
  EXPECT_GE(x[0] + x[1], 1.0 - 1e-6);
  EXPECT_LE(x[0] * x[0] + x[1] * x[1], 9.0 + 1e-6);
  // Exact equality is meant: the reported value is the first objective evaluated at this very
  // point, not a number taken from the solver.
  EXPECT_EQ(run.pipeline.bestValue(), x[0] + x[1]);
}

TEST(NlpPipelineStagesTest, AnInitialSolutionWithSomeGivenValuesStartsTheSolve) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  InitialSolution initial;
  initial.present = true;
  initial.values = {1.0, 5.0, 5.0, 1.0};
  // Only the first two values are used. The 5.0 and 1.0 behind them are not marked as given, so
  // those variables get the default start. The two given ones begin at 1.01 and 4.99.
  initial.given = {true, true, false, false};
  PipelineRun run(*hs.dff, withoutRestarts(), initial);
  run.pipeline.solveNlpWithDff(1);
  SCOPED_TRACE(run.recorder.transcript());
  // 1.0 and 5.0 lie on their bounds [1, 5]: moved inside by 0.01.
  EXPECT_TRUE(run.recorder.said(
      "Using user initial solution for provided variables shifted to fit in the bounds (with tolerance), "
      "default initialization for other variables\n"));
  EXPECT_NEAR(run.pipeline.bestValue(), 17.0140173, 1e-5);
}

// A request made before the solve is not cleared when the run starts. The opening line still
// appears, then the first check for a stop ends the run before a stage is announced.
TEST(NlpPipelineStagesTest, AStopBeforeTheRunEndsItAtTheFirstStage) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  PipelineRun run(*hs.dff, withoutRestarts());
  run.pipeline.requestStop();
  run.pipeline.solveNlpWithDff(1);
  EXPECT_TRUE(run.stages().empty());
  const std::vector<std::string> expected = {"Starting NLP solve with DFF\n", "Internal stop received (TIME)\n"};
  EXPECT_EQ(run.recorder.messages, expected);
  EXPECT_EQ(run.pipeline.status(), kPipelineTime);
}

// The recorder requests the stop at tick 400, from within the run, so this test depends on no
// clock or second thread, unlike the one that stops from outside.
TEST(NlpPipelineStagesTest, RestartsOnANonConvexProblemRunUntilStopped) {
  HsProblem hs = hock_schittkowski::makeProblem("HS071");
  PipelineRun run(*hs.dff, withRestarts(true), {}, 400);
  run.pipeline.solveNlpWithDff(1);
  SCOPED_TRACE(run.recorder.transcript());
  EXPECT_EQ(run.stages().back(), "Perform multistart with Ipm");
  EXPECT_EQ(run.pipeline.status(), kPipelineTime);
  EXPECT_TRUE(run.recorder.said("Internal stop received (TIME)\n"));
  EXPECT_NEAR(run.pipeline.bestValue(), 17.0140173, 1e-5);
  // However many local optima the restarts find, they prove nothing about the whole problem, so
  // the bound is still the one the objective node began with.
  EXPECT_EQ(run.pipeline.dualBound(), hs.dff->lower[hs.dff->objectives[0]]);
}

// min x + 2y over [0, 10]^2 with x + y >= 2 and x - y <= 1: the optimum is
// (1.5, 0.5) with value 2.5. Flagged linear, as the creators flag it.
std::unique_ptr<LightDff> smallLp() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  // Both rows are tight at the optimum: 1.5 + 0.5 = 2 and 1.5 - 0.5 = 1. The corner (0, 2) also
  // satisfies them but costs 4.
  const auto f = b.add(N::SSum, {x, y}, {1.0, 2.0, 0.0});
  b.constraint(b.add(N::Geq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(2.0)}));
  b.constraint(b.add(N::Leq, {b.add(N::SSum, {x, y}, {1.0, -1.0, 0.0}), b.constant(1.0)}));
  b.objective(f, true);
  auto dff = b.build();
  // Set by hand because the test builder's graph is used directly here, and the linear entry is
  // meant for graphs that carry these flags.
  dff->isLp = 1;
  dff->isLinear = 1;
  return dff;
}

TEST(NlpPipelineStagesTest, TheLinearEntrySolvesWithTheInteriorPointSolver) {
  auto dff = smallLp();
  PipelineRun run(*dff, withoutRestarts());
  run.pipeline.solveLpWithDff(0);
  SCOPED_TRACE(run.recorder.transcript());
  EXPECT_EQ(run.stages(), std::vector<std::string>{"Starting LP solve with DFF"});
  // The tolerances are wider than in the test of the LP solver's modes, since an interior-point
  // run approaches the corner from inside and ends close to it.
  EXPECT_NEAR(run.pipeline.bestValue(), 2.5, 1e-4);
  const std::vector<double> x = run.bestPoint(*dff);
  EXPECT_NEAR(x[0], 1.5, 1e-3);
  EXPECT_NEAR(x[1], 0.5, 1e-3);
  EXPECT_EQ(run.pipeline.solverName(), "NLP IPM");
}

// Mode 0 is the interior-point solver; modes 1 to 4 must all give the same answer from the LP
// solver, each with and without a starting point, which makes eight runs.
TEST(NlpPipelineStagesTest, TheLinearEntrySolvesWithTheLpSolverInEveryMode) {
  for (const int mode : {1, 2, 3, 4}) {
    for (const bool withStart : {false, true}) {
      auto dff = smallLp();
      InitialSolution initial;
      initial.present = withStart;
      // The start is feasible (3 + 3 >= 2 and 3 - 3 <= 1) but costs 9, so the solver still has to
      // move. The values are filled in even when present is false, and must then be ignored.
      initial.values = {3.0, 3.0};
      initial.given = {true, true};
      PipelineRun run(*dff, withoutRestarts(), initial);
      run.pipeline.solveLpWithDff(mode);
      SCOPED_TRACE(run.recorder.transcript());
      SCOPED_TRACE("mode " + std::to_string(mode) + (withStart ? " with a start" : ""));
      EXPECT_EQ(run.stages(), std::vector<std::string>{"Starting LP solve with DFF"});
      EXPECT_NEAR(run.pipeline.bestValue(), 2.5, 1e-7);
      const std::vector<double> x = run.bestPoint(*dff);
      EXPECT_NEAR(x[0], 1.5, 1e-7);
      EXPECT_NEAR(x[1], 0.5, 1e-7);
      // A linear model is convex: the solver's bound counts and meets the value.
      EXPECT_NEAR(run.pipeline.dualBound(), 2.5, 1e-7);
      // Checked without a tolerance: rounding in the solver may not push the bound past the best
      // value.
      EXPECT_LE(run.pipeline.dualBound(), run.pipeline.bestValue());
      EXPECT_EQ(run.recorder.said("Using user-provided initial solution\n"), withStart);
    }
  }
}

}  // namespace nlp_pipeline_stages_test
}  // namespace vorlan
