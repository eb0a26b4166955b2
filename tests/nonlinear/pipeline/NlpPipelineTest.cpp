/*
 * Checks how the pipeline judges what a solver run gives back: which points become the best
 * solution, which dual bounds count, when the run stops, and what the callbacks hear of it. A
 * ScriptedSolver replays queued runs (point, status, bound, a point shown during the run, and
 * whether it throws), so each outcome is known in advance. Fixture ties pipeline, recorder, model
 * and solver together, and solveOnce() queues one run and passes it through solveWith().
 * bestValue() and dualBound() are in the model's own sense, whereas currentBest(),
 * updateDualBound() and the messages use minimisation form.
 */
#include "nonlinear/pipeline/NlpPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/pipeline/PipelineRunner.h"
#include "../dff/DffTestBuilder.h"
#include "PipelineRecorder.h"
#include "ScriptedSolver.h"

namespace vorlan {
namespace nlp_pipeline_test {

using dff_test_builder::DffTestBuilder;
using pipeline_recorder::PipelineRecorder;
using scripted_solver::ScriptedRun;
using scripted_solver::ScriptedSolver;
using N = DffNodeType;
constexpr double kInf = std::numeric_limits<double>::infinity();

// f = x + y over [0, 10]^2 with x + y <= 12, minimised or maximised: (5, 5)
// is worth 10, (6, 6) 12, and (7, 7) violates the row.
std::unique_ptr<LightDff> lineGraph(bool minimize) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  const auto f = b.add(N::Sum, {x, y}, {0.0});
  // The row and the objective share the node f, so a single evaluation of x + y serves both. No
  // bounds are set on f, which leaves the starting dual bound infinite.
  b.constraint(b.add(N::Leq, {f, b.constant(12.0)}));
  b.objective(f, minimize);
  return b.build();
}

// The pipeline over a graph, a recorder on it, and a scripted solver whose
// model (for the bounds) evaluates into the pipeline's point.
struct Fixture {
  // stopAtTick > 0: the recorder requests a stop at that tick.
  explicit Fixture(bool minimize = true, NlpParameters parameters = {}, InitialSolution initial = {},
                   int stopAtTick = 0)
      : dff(lineGraph(minimize)), params(parameters) {
    // Each step needs the one before: the recorder takes the pipeline, the model evaluates into
    // the pipeline's point, and the solver takes the model. With a different point the pipeline
    // would not see what the solver evaluated.
    pipeline = std::make_unique<NlpPipeline>(*dff, params, random, initial);
    recorder = std::make_unique<PipelineRecorder>(pipeline.get(), stopAtTick);
    pipeline->addCallback(recorder.get());
    model = makeIpmDffModel(pipeline->point(), params, 1, {});
    solver = std::make_unique<ScriptedSolver>(model.get(), &params, &pipeline->point());
    pipeline->setSolverName(solver->name());
  }
  SolverSolution solution() const { return SolverSolution(2, 0, 1, SolverSolutionFlags{}); }
  // A run takes one entry from the front of the script. The result is one of the kCandidate codes,
  // and convex tells the pipeline whether the run's bound holds for the whole problem.
  int solveOnce(ScriptedRun run, bool convex) {
    solver->script.push_back(run);
    SolverSolution s = solution();
    return pipeline->solveWith(*solver, s, convex);
  }

  // Destruction goes in reverse order, so the solver goes before the model and the pipeline, and
  // the graph and parameters outlive all that refers to them.
  std::unique_ptr<LightDff> dff;
  NlpParameters params;
  RandomGenerator random{1};
  std::unique_ptr<NlpPipeline> pipeline;
  std::unique_ptr<PipelineRecorder> recorder;
  std::unique_ptr<IpmDffModel> model;
  std::unique_ptr<ScriptedSolver> solver;
};

TEST(NlpPipelineTest, StartsWithoutSolutionAndWithTheObjectiveNodesBound) {
  Fixture min(true);
  EXPECT_EQ(min.pipeline->sign(), 1.0);
  EXPECT_EQ(min.pipeline->bestValue(), kInf);
  EXPECT_EQ(min.pipeline->currentBest(), kInf);
  EXPECT_EQ(min.pipeline->dualBound(), -kInf);
  EXPECT_TRUE(min.pipeline->bestSolution().empty());
  EXPECT_EQ(min.pipeline->status(), kPipelineUnset);

  auto dff = lineGraph(false);
  // Changed before the pipeline is built, so that 20 is the dual bound it starts from.
  dff->upper[dff->objectives[0]] = 20.0;
  NlpParameters params;
  RandomGenerator random(1);
  NlpPipeline max(*dff, params, random, {});
  EXPECT_EQ(max.sign(), -1.0);
  EXPECT_EQ(max.bestValue(), -kInf);
  EXPECT_EQ(max.currentBest(), kInf);
  EXPECT_EQ(max.dualBound(), 20.0);
}

// Values 10 and 12 are compared as -10 and -12, where smaller is better. The third run gives -10
// again, which does not beat -12, so it is neither reported nor counted as a solution.
TEST(NlpPipelineTest, AMaximisedImprovementIsReportedInMinimisationForm) {
  Fixture f(false);
  f.pipeline->setVerbosity(3);
  EXPECT_EQ(f.solveOnce({{5, 5}}, false), kCandidateImproved);
  EXPECT_EQ(f.solveOnce({{6, 6}}, false), kCandidateImproved);
  EXPECT_EQ(f.solveOnce({{5, 5}}, false), kCandidateNotBetter);
  const std::vector<std::string> expected = {"Best solution improved from inf to -10 using Scripted\n",
                                             "Best solution improved from -10 to -12 using Scripted\n"};
  EXPECT_EQ(f.recorder->messages, expected);
  EXPECT_EQ(f.pipeline->bestValue(), 12.0);
  EXPECT_EQ(f.pipeline->currentBest(), -12.0);
  EXPECT_EQ(f.recorder->solutions, 2);
  ASSERT_EQ(f.pipeline->bestSolution().size(), f.dff->nbNodes);
  // The stored solution covers the whole graph, so the objective's value can be read from it by
  // node index just like a variable's.
  EXPECT_EQ(f.pipeline->bestSolution()[f.dff->variables[0]], 6.0);
  EXPECT_EQ(f.pipeline->bestSolution()[f.dff->objectives[0]], 12.0);
}

TEST(NlpPipelineTest, ImprovementLinesNeedVerbosityAboveTwoAndNoFastBounds) {
  struct Case {
    int verbosity;
    bool fastBounds;
    std::size_t lines;
  };
  for (const Case c : {Case{2, false, 0}, Case{3, true, 0}, Case{3, false, 1}}) {
    NlpParameters params;
    params.fastBoundsMode = c.fastBounds;
    Fixture f(true, params);
    f.pipeline->setVerbosity(c.verbosity);
    // With an empty name the line ends after the value, without the "using ..." part.
    f.pipeline->setSolverName("");
    EXPECT_EQ(f.solveOnce({{5, 5}}, false), kCandidateImproved);
    EXPECT_EQ(f.recorder->messages.size(), c.lines) << "verbosity " << c.verbosity;
    if (c.lines == 1) {
      EXPECT_EQ(f.recorder->messages[0], "Best solution improved from inf to 10\n");
    }
  }
}

// Status alone does not decide: the point is checked against the graph as well. (7, 7) is within
// its bounds but sums to 14, above 12. (11, 0) satisfies the row with 11 and fails only because x
// exceeds 10.
TEST(NlpPipelineTest, OnlyOptimalOrAcceptedFeasibleRunsGiveCandidates) {
  struct Case {
    std::vector<double> values;
    std::uint16_t status;
    int feasAcceptLevel;
    int expected;
  };
  const Case cases[] = {
      {{5, 5}, kSolverStatusOptimal, 0, kCandidateImproved},
      {{5, 5}, kSolverStatusFeasible, 1, kCandidateImproved},
      {{5, 5}, kSolverStatusFeasible, 0, kCandidateRejected},
      {{5, 5}, kSolverStatusFail, 1, kCandidateRejected},
      {{5, 5}, kSolverStatusStopped, 1, kCandidateRejected},
      {{7, 7}, kSolverStatusOptimal, 1, kCandidateRejected},  // violates x + y <= 12
      {{11, 0}, kSolverStatusOptimal, 1, kCandidateRejected},  // outside its bounds
      {{5}, kSolverStatusOptimal, 1, kCandidateRejected},      // too short
  };
  for (const Case& c : cases) {
    NlpParameters params;
    params.feasAcceptLevel = c.feasAcceptLevel;
    Fixture f(true, params);
    EXPECT_EQ(f.solveOnce({c.values, c.status}, false), c.expected)
        << "status " << c.status << " level " << c.feasAcceptLevel << " x " << c.values[0];
    // A rejected run must leave no trace: the best value stays infinite and no callback hears of a
    // solution.
    EXPECT_EQ(f.pipeline->bestValue(), c.expected == kCandidateImproved ? 10.0 : kInf);
    EXPECT_EQ(f.recorder->solutions, c.expected == kCandidateImproved ? 1 : 0);
  }
}

TEST(NlpPipelineTest, DualBoundsComeOnlyFromConvexRunsAndNeverPassTheBest) {
  Fixture f;
  // A non-convex run's local optimum says nothing about the whole problem.
  EXPECT_EQ(f.solveOnce({{5, 5}, kSolverStatusOptimal, 9.5}, false), kCandidateImproved);
  EXPECT_EQ(f.pipeline->dualBound(), -kInf);
  EXPECT_EQ(f.recorder->bounds, 0);
  // A convex run's bound is taken.
  EXPECT_EQ(f.solveOnce({{6, 6}, kSolverStatusOptimal, 8.0}, true), kCandidateNotBetter);
  EXPECT_EQ(f.pipeline->dualBound(), 8.0);
  EXPECT_EQ(f.recorder->bounds, 1);
  // Lower bounds are ignored, a bound past the best is cut to it, NaN is ignored.
  f.pipeline->updateDualBound(7.0);
  EXPECT_EQ(f.pipeline->dualBound(), 8.0);
  f.pipeline->updateDualBound(std::nan(""));
  EXPECT_EQ(f.pipeline->dualBound(), 8.0);
  f.pipeline->updateDualBound(11.0);
  EXPECT_EQ(f.pipeline->dualBound(), 10.0);
  // Two announcements in five attempts: the step to 8, and the one from 8 to 10. The ignored
  // values 7 and NaN, and the bound of the non-convex run, were not announced.
  EXPECT_EQ(f.recorder->bounds, 2);
}

TEST(NlpPipelineTest, AHugeDualBoundIsStoredButNotAnnounced) {
  Fixture f;
  // With no solution yet the best is infinite, so there is nothing to cut this bound to and it is
  // kept as it is.
  f.pipeline->updateDualBound(2e32);
  EXPECT_EQ(f.pipeline->dualBound(), 2e32);
  EXPECT_EQ(f.recorder->bounds, 0);
  Fixture g(false);
  g.pipeline->updateDualBound(-5.0);  // minimisation form: an upper bound of 5
  EXPECT_EQ(g.pipeline->dualBound(), 5.0);
  EXPECT_EQ(g.recorder->bounds, 1);
}

// Value and bound are both 10, so the gap is 0. Repeated calls to shouldStop() go on answering
// true, but the status is set and the message sent by the first alone.
TEST(NlpPipelineTest, AClosedGapFinishesWithOptimalOnce) {
  Fixture f;
  EXPECT_EQ(f.solveOnce({{5, 5}, kSolverStatusOptimal, 10.0}, true), kCandidateImproved);
  EXPECT_TRUE(f.pipeline->gapClosed());
  EXPECT_TRUE(f.pipeline->shouldStop());
  EXPECT_TRUE(f.pipeline->shouldStop());
  EXPECT_EQ(f.pipeline->status(), kPipelineOptimal);
  EXPECT_EQ(f.recorder->messages, std::vector<std::string>{"Internal stop received (OPT)\n"});
  f.pipeline->requestStop();
  EXPECT_TRUE(f.pipeline->shouldStop());
  EXPECT_EQ(f.pipeline->status(), kPipelineOptimal);  // the first reason stays
  EXPECT_EQ(f.recorder->messages.size(), 1u);
}

TEST(NlpPipelineTest, AStopRequestFinishesWithTimeAndSilenceHidesIt) {
  for (const int verbosity : {1, 0}) {
    Fixture f;
    f.pipeline->setVerbosity(verbosity);
    EXPECT_FALSE(f.pipeline->shouldStop());
    EXPECT_FALSE(f.pipeline->finished());
    f.pipeline->requestStop();
    EXPECT_TRUE(f.pipeline->shouldStop());
    EXPECT_TRUE(f.pipeline->finished());
    EXPECT_EQ(f.pipeline->status(), kPipelineTime);
    EXPECT_EQ(f.recorder->messages.size(), verbosity != 0 ? 1u : 0u);
    if (verbosity != 0) {
      EXPECT_EQ(f.recorder->messages[0], "Internal stop received (TIME)\n");
    }
    // One tick for each of the two shouldStop() calls. finished() only reads the state, and a
    // verbosity of 0 silences the message, not the ticks.
    EXPECT_EQ(f.recorder->ticks, 2);
  }
  EXPECT_STREQ(pipelineStatusName(3), "INCONS");
  EXPECT_STREQ(pipelineStatusName(4), "MODEL");
  EXPECT_STREQ(pipelineStatusName(0), "ERROR");
  EXPECT_STREQ(pipelineStatusName(9), "XXXXXXXXXXX");
}

TEST(NlpPipelineTest, TheSolverCallbackStopsReportsTheIncumbentAndForwardsLines) {
  Fixture f;
  EXPECT_EQ(f.solveOnce({{5, 5}}, false), kCandidateImproved);
  {
    // The callback registers with the solver when constructed and unregisters when destroyed. The
    // block ends its life early, so that the empty lists can be checked while the solver still
    // exists.
    PrimalSolverCallback callback(f.solver.get(), f.pipeline.get());
    EXPECT_EQ(f.solver->tickCallbacks().size(), 1u);
    EXPECT_EQ(callback.incumbentValue(), 10.0);
    callback.log("iteration 1");
    EXPECT_EQ(f.recorder->messages.back(), "iteration 1");
    // A tick asks the pipeline whether to stop and passes a yes on to the solver. This is how a
    // request made to the pipeline reaches a solver in the middle of a run.
    callback.onTick();
    EXPECT_FALSE(f.solver->stopRequested());
    f.pipeline->requestStop();
    callback.onTick();
    EXPECT_TRUE(f.solver->stopRequested());
  }
  EXPECT_TRUE(f.solver->tickCallbacks().empty());
  EXPECT_TRUE(f.solver->loggingCallbacks().empty());
  // A null pipeline is allowed here, and its incumbent reads as infinity, as if no solution were
  // known.
  PrimalSolverCallback orphan(f.solver.get(), nullptr);
  EXPECT_EQ(orphan.incumbentValue(), kInf);
}

// The script offers a feasible point worth 12 with a bound of 11 and then throws. The exception
// goes through to the caller, the callbacks are taken off the solver on the way, and neither point
// nor bound is used.
TEST(NlpPipelineTest, AThrowingRunLeavesNoCallbackAndPublishesNoPartialPoint) {
  Fixture f;
  f.solver->script.push_back({{6, 6}, kSolverStatusOptimal, 11.0, {}, true});
  SolverSolution s = f.solution();
  EXPECT_THROW((void)f.pipeline->solveWith(*f.solver, s, true), std::runtime_error);
  EXPECT_TRUE(f.solver->tickCallbacks().empty());
  EXPECT_TRUE(f.solver->dffSolutionCallbacks().empty());
  EXPECT_EQ(f.pipeline->bestValue(), kInf);
  EXPECT_TRUE(f.pipeline->bestSolution().empty());
  EXPECT_EQ(f.pipeline->dualBound(), -kInf);
  EXPECT_EQ(f.recorder->solutions, 0);
  EXPECT_EQ(f.recorder->bounds, 0);
}

TEST(NlpPipelineTest, PointsShownDuringARunAreCheckedBeforeTheyCount) {
  struct Case {
    std::vector<double> shown;
    double best;
  };
  // An infeasible point shown before a throw is dropped; a feasible one
  // passed the graph's check and is kept.
  for (const Case& c : {Case{{7, 7}, kInf}, Case{{5, 5}, 10.0}}) {
    Fixture f;
    // The run's final point (6, 6) is never delivered because of the throw, so a best value of 10
    // can only come from the point shown on the way.
    f.solver->script.push_back({{6, 6}, kSolverStatusOptimal, -kInf, c.shown, true});
    SolverSolution s = f.solution();
    EXPECT_THROW((void)f.pipeline->solveWith(*f.solver, s, false), std::runtime_error);
    EXPECT_EQ(f.pipeline->bestValue(), c.best) << "shown x " << c.shown[0];
    EXPECT_EQ(f.recorder->solutions, c.best == kInf ? 0 : 1);
  }
}

TEST(NlpPipelineTest, AStageWhoseSolverThrowsFailsAndTheRunFallsBack) {
  Fixture f;
  f.solver->script.push_back({{6, 6}, kSolverStatusOptimal, 12.0, {}, true});
  f.solver->script.push_back({{5, 5}, kSolverStatusOptimal});
  PipelineRunner runner;
  // The runner knows nothing of the pipeline. These two callbacks connect them: one lets the
  // runner ask for a stop, the other carries stage names and failure lines to the pipeline's
  // recorder.
  NlpPipelineTickCallback tick(&runner, f.pipeline.get());
  NlpPipelineLoggingCallback logging(&runner, f.pipeline.get());
  SolverSolution s = f.solution();
  // Both stages share this function and differ in the script entry they take: the first meets the
  // run that throws, the second the one that gives (5, 5).
  auto run = [&f, &s]() -> std::uint16_t {
    return f.pipeline->solveWith(*f.solver, s, true) == kCandidateRejected ? kStageFailure : kStageSuccess;
  };
  PipelineStage* first = runner.addStage("First solve", run);
  PipelineStage* fallback = runner.addStage("Fallback solve", run);
  // The link followed on failure. The runner treats an exception from a stage as such a failure
  // and adds its text to the log, so a solver that breaks down does not end the run.
  first->otherwise = fallback;
  EXPECT_EQ(runner.run(), kRunnerEnded);
  const std::vector<std::string> expected = {"First solve\n", "Stage \"First solve\" failed: factorization broke down\n",
                                             "Fallback solve\n"};
  EXPECT_EQ(f.recorder->messages, expected);
  EXPECT_EQ(f.pipeline->bestValue(), 10.0);
  EXPECT_EQ(f.pipeline->dualBound(), -kInf);  // the thrown run's bound is not taken
  EXPECT_EQ(f.solver->runs, 2);
}

// With the last argument 0 the given 9.995 is moved to 9.99, which is 0.01 inside the upper bound
// 10; with 1 it is kept exactly. The second value is not marked as given, so its 0.0 is replaced
// by the default 1.0 both times.
TEST(NlpPipelineTest, TheStartingPointComesFromTheGivenValuesAndTheDefaults) {
  InitialSolution initial;
  initial.present = true;
  initial.values = {9.995, 0.0};
  initial.given = {true, false};
  Fixture f(true, {}, initial);
  SolverSolution s = f.solution();
  EXPECT_EQ(f.pipeline->reportStartingPoint(*f.model, s, 0), kStartPartialShifted);
  EXPECT_EQ(s.values, (std::vector<double>{9.99, 1.0}));
  EXPECT_EQ(f.pipeline->reportStartingPoint(*f.model, s, 1), kStartUserGiven);
  EXPECT_EQ(s.values, (std::vector<double>{9.995, 1.0}));
  const std::vector<std::string> expected = {
      "Using user initial solution for provided variables shifted to fit in the bounds (with tolerance), "
      "default initialization for other variables\n",
      "Using user-provided initial solution\n"};
  EXPECT_EQ(f.recorder->messages, expected);
}

// The script is empty, so a restart would throw. The return value 1 means that nothing was run, as
// opposed to 2 after restarts that were stopped.
TEST(NlpPipelineTest, InteriorPointRestartsNeedMultistart) {
  NlpParameters off;
  off.nlpMultistart = false;
  Fixture f(true, off);
  SolverSolution s = f.solution();
  EXPECT_EQ(f.pipeline->ipmMultistart(*f.model, *f.solver, s, true), 1);
  EXPECT_EQ(f.solver->runs, 0);
}

// Two fixtures with the same seed must produce the same starting points, so the whole sequence is
// recorded in each pass and compared at the end.
TEST(NlpPipelineTest, RestartsFromSeededRandomPointsUntilStopped) {
  std::vector<std::vector<double>> starts[2];
  for (int repeat = 0; repeat < 2; ++repeat) {
    NlpParameters params;
    params.minlpSeed = 42;
    // Every restart ticks twice (the loop, then the solver's poll): the
    // stop requested at the sixth tick is seen after the third run.
    Fixture f(true, params, {}, 6);
    // Four runs are queued although three are expected. Their values are 10, 10.1 and 10.2, so the
    // first stays the best and the later ones are not improvements.
    for (int k = 0; k < 4; ++k) f.solver->script.push_back({{5.0 + 0.1 * k, 5}, kSolverStatusOptimal});
    SolverSolution s = f.solution();
    EXPECT_EQ(f.pipeline->ipmMultistart(*f.model, *f.solver, s, false), 2);
    EXPECT_EQ(f.pipeline->status(), kPipelineTime);
    EXPECT_TRUE(f.recorder->said("Internal stop received (TIME)\n"));
    EXPECT_EQ(f.solver->runs, 3);
    // Only the first of the three runs is not a warm one. The loop over the starting points begins
    // at 1 for a like reason: the first start is not drawn at random.
    EXPECT_EQ(f.solver->warmRuns, 2);
    EXPECT_EQ(f.pipeline->bestValue(), 10.0);
    // The random starts lie in the window [0, 1] of the bounds [0, 10].
    for (std::size_t k = 1; k < f.solver->startPoints.size(); ++k) {
      for (double v : f.solver->startPoints[k]) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
      }
    }
    starts[repeat] = f.solver->startPoints;
  }
  EXPECT_EQ(starts[0], starts[1]);
}

// Reaching the limit counts as a stop, with the same status and message as a request. That holds
// for a limit of 0 too, where no run is made and no solution exists.
TEST(NlpPipelineTest, RestartsEndAtTheIterationLimitWithTheStopStatus) {
  Fixture unlimited;
  EXPECT_EQ(unlimited.pipeline->iterationLimit(), std::numeric_limits<std::int64_t>::max());
  for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{1}, std::int64_t{4}}) {
    SCOPED_TRACE(limit);
    Fixture f;  // no stop is ever requested and the gap never closes
    f.pipeline->setIterationLimit(limit);
    // One run more than the limit allows: a run past it would be used, and
    // running out of script would throw.
    for (std::int64_t k = 0; k <= limit; ++k) {
      // Each run beats the one before, which shows that all of them were used: with a limit of 4
      // the values are 10, 9.5, 9 and 8.5, and 8.5 must be the best.
      f.solver->script.push_back({{5.0 - 0.5 * static_cast<double>(k), 5}, kSolverStatusOptimal});
    }
    SolverSolution s = f.solution();
    EXPECT_EQ(f.pipeline->ipmMultistart(*f.model, *f.solver, s, false), 2);
    EXPECT_EQ(f.pipeline->status(), kPipelineTime);
    EXPECT_TRUE(f.pipeline->finished());
    EXPECT_EQ(f.pipeline->restarts(), limit);
    EXPECT_EQ(f.solver->runs, limit);
    // Exactly the one spare entry is left, so the loop did not run past the limit.
    EXPECT_EQ(f.solver->script.size(), 1u);
    EXPECT_EQ(f.recorder->messages, std::vector<std::string>{"Internal stop received (TIME)\n"});
    if (limit > 0) {
      // The best of the runs made: the last one, 5 - 0.5 (limit - 1) + 5.
      EXPECT_EQ(f.pipeline->bestValue(), 10.0 - 0.5 * static_cast<double>(limit - 1));
    } else {
      EXPECT_TRUE(f.pipeline->bestSolution().empty());
    }
  }
}

TEST(NlpPipelineTest, RestartsEndWhenTheGapCloses) {
  Fixture f;
  // One entry is enough: its bound equals its value 10, so the gap is closed before a second
  // restart, which would find the script empty and throw.
  f.solver->script.push_back({{5, 5}, kSolverStatusOptimal, 10.0});
  SolverSolution s = f.solution();
  // The return value is 2 here as well, so it does not tell a closed gap from a requested stop;
  // the status does.
  EXPECT_EQ(f.pipeline->ipmMultistart(*f.model, *f.solver, s, true), 2);
  EXPECT_EQ(f.solver->runs, 1);
  EXPECT_EQ(f.pipeline->status(), kPipelineOptimal);
  EXPECT_EQ(f.recorder->messages, std::vector<std::string>{"Internal stop received (OPT)\n"});
}

}  // namespace nlp_pipeline_test
}  // namespace vorlan
