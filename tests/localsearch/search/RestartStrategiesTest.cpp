/*
 * Tests three strategies that shake up a search that has stopped improving. RestartStrategy and
 * FeasRestartStrategy are driven by hand: afterRepair is fed outcomes and counts them in the
 * current run until the best lies too far back and a phase opens, which then accepts moves until
 * enough of them are kept. The settings are made before startRun, and a change of the context is
 * committed before the outcome that reports it. FullRestartStrategy is mainly run inside the loop
 * of Heuristic, where a recorder strategy notes the iterations of its restarts.
 */
#include "localsearch/search/RestartStrategies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/search/AcceptanceStrategies.h"
#include "localsearch/search/HeuristicCallback.h"
#include "localsearch/search/StrategyFixture.h"

namespace vorlan {
namespace restart_strategies_test {

using namespace testing_strategy;
using M = TwoObjectiveModel;

// A feasible context (x 2, y 3, f 5) whose target objective is x.
struct RestartContext : SearchContext {
  RestartContext() : SearchContext(M::build()) {
    commit({{M::x, 2}, {M::y, 3}, {M::f, 5}});
    heuristic.setTargetObjective(0);
  }
};

// Feeds outcomes straight to afterRepair without touching the dag, so the strategy meets the same
// committed values each time and only its own counters and phase can move.
void decide(HeuristicStrategy& strategy, std::uint64_t count, MoveOutcome outcome = MoveOutcome::Rejected) {
  for (std::uint64_t i = 0; i < count; ++i) strategy.afterRepair(outcome);
}

std::string printed(HeuristicStrategy& strategy) {
  std::ostringstream os;
  strategy.print(os);
  return os.str();
}

// When a decision arrives, and before it is counted, the position of the best is compared with the
// length of the run. With a best at 100000 and 200001 decisions counted, 100000 * 100 / 200001 is
// just under 50 and a phase opens; with a best at 100001 the share is just over 50 and none does.
// The default minimum is in force, since nothing sets it here.
TEST(RestartStrategyTest, APhaseOpensWhenTheBestCameEarlyInALongRun) {
  struct Case {
    std::uint64_t bestAt;
    bool opensAfter200001;
  };
  for (const Case c : {Case{100000, true}, Case{100001, false}}) {
    RestartContext context;
    RestartStrategy strategy(context.heuristic, context.dag);
    strategy.setRatio(50);
    strategy.startRun();
    decide(strategy, c.bestAt);
    // Raises the target from 2 to 3 before the outcome is reported, so that the strategy finds a
    // better committed value. The improving decision has number bestAt, counted from zero, and
    // runIterations reads bestAt + 1 after it.
    context.commit({{M::x, 3}});
    strategy.afterRepair(MoveOutcome::Improved);
    EXPECT_EQ(strategy.lastImprovementInRun(), c.bestAt);
    decide(strategy, 200001 - strategy.runIterations());
    EXPECT_EQ(strategy.restartCount(), 0u);
    decide(strategy, 1);  // made when 200001 decisions are counted
    EXPECT_EQ(strategy.isRestarting(), c.opensAfter200001) << c.bestAt;
    EXPECT_EQ(strategy.restartCount(), c.opensAfter200001 ? 1u : 0u) << c.bestAt;
  }
}

TEST(RestartStrategyTest, ARunAsLongAsTheMinimumOpensNoPhase) {
  RestartContext context;
  RestartStrategy strategy(context.heuristic, context.dag);
  strategy.setRatio(50);
  strategy.setMinIterationsBetweenRestarts(10);
  strategy.startRun();
  // The minimum must be exceeded, not just reached. The 11th decision arrives with 10 counted, and
  // 10 > 10 is false; the 12th arrives with 11 counted and opens the phase, as the best still
  // stands at 0.
  decide(strategy, 11);
  EXPECT_EQ(strategy.runIterations(), 11u);
  EXPECT_FALSE(strategy.isRestarting());
  decide(strategy, 1);
  EXPECT_TRUE(strategy.isRestarting());
}

TEST(RestartStrategyTest, RestartingLevelZeroNeverRestarts) {
  RestartContext context;
  RestartStrategy strategy(context.heuristic, context.dag);
  // With a best at 0 the share is 0 * 100 / n = 0, which is not below a ratio of 0. That alone
  // keeps phases from opening, even though the minimum of 0 would allow one from the second
  // decision on.
  strategy.setRatio(10 * 0);
  strategy.setMinIterationsBetweenRestarts(0);
  strategy.startRun();
  decide(strategy, 1000);
  EXPECT_EQ(strategy.restartCount(), 0u);
  EXPECT_EQ(strategy.runIterations(), 1000u);
}

// Opens a phase at the second decision.
RestartStrategy& openPhase(RestartStrategy& strategy, std::int64_t size) {
  strategy.setRatio(50);
  strategy.setMinIterationsBetweenRestarts(0);
  strategy.setRestartingSize(size);
  strategy.startRun();
  // The first decision arrives with 0 counted, which does not exceed the minimum of 0. The second
  // arrives with 1 counted and a best at 0, a share of 0 percent, which is below 50.
  decide(strategy, 2);
  EXPECT_TRUE(strategy.isRestarting());
  return strategy;
}

TEST(RestartStrategyTest, APhaseIsTracedAndClosesWithItsClimbingPath) {
  for (const std::int32_t verbosity : {2, 3}) {
    RestartContext context;
    RestartStrategy strategy(context.heuristic, context.dag);
    // The trace has to exist before openPhase, because the opening line is written there. At
    // verbosity 3 the closing line pairs the target value at the opening, 2, with the value
    // committed when the phase closes, 5; at verbosity 2 neither line appears.
    LsTrace trace(verbosity);
    openPhase(strategy, 1);
    context.commit({{M::x, 5}});
    strategy.afterRepair(MoveOutcome::Accepted);
    EXPECT_FALSE(strategy.isRestarting());
    EXPECT_EQ(trace.text(), verbosity < 3 ? "" : "<ls...> Restarting #1\n<ls...> last climbing path: 2 --> 5\n");
  }
}

// Only accepted and improving decisions count, and a size of 0 or less
// closes the phase at the next decision.
TEST(RestartStrategyTest, APhaseClosesOnceAtLeastTheSizeIsAccepted) {
  struct Case {
    std::int64_t size;
    std::vector<MoveOutcome> decisions;  // the last one closes the phase
  };
  const Case cases[] = {
      {0, {MoveOutcome::Rejected}},
      {-5, {MoveOutcome::Infeasible}},
      {2, {MoveOutcome::Rejected, MoveOutcome::Accepted, MoveOutcome::Infeasible, MoveOutcome::Improved}},
  };
  for (const Case& c : cases) {
    RestartContext context;
    RestartStrategy strategy(context.heuristic, context.dag);
    openPhase(strategy, c.size);
    // A negative size is stored as 0, so -5 behaves like 0: with nothing kept yet, "at least 0"
    // already holds when the first decision comes in.
    EXPECT_EQ(strategy.restartingSize(), c.size < 0 ? 0u : static_cast<std::uint64_t>(c.size));
    for (std::size_t i = 0; i < c.decisions.size(); ++i) {
      EXPECT_TRUE(strategy.isRestarting()) << c.size << " at " << i;
      strategy.afterRepair(c.decisions[i]);
    }
    EXPECT_FALSE(strategy.isRestarting()) << c.size;
    // Closing the phase leaves a run that starts from 0. The phase has its own counter, which
    // takes in rejected and infeasible decisions too: the case of size 2 keeps two changes but
    // reports 4 iterations.
    EXPECT_EQ(strategy.runIterations(), 0u);
    EXPECT_EQ(strategy.restartingIterations(), c.decisions.size());
  }
}

TEST(RestartStrategyTest, APhaseAcceptsEveryFeasibleChange) {
  struct Case {
    const char* what;
    std::vector<std::pair<NodeIndex, double>> move;
    MoveOutcome expected;
  };
  // A larger x is better. x 3 and y 10 add up to 13, above the limit of 12 on their sum, so the
  // phase calls that move infeasible although it takes the worse x 1.
  const Case cases[] = {
      {"target better", {{M::x, 4}}, MoveOutcome::Improved},
      {"target worse", {{M::x, 1}}, MoveOutcome::Accepted},
      {"violation appears", {{M::x, 3}, {M::y, 10}}, MoveOutcome::Infeasible},
  };
  RestartContext context;
  RestartStrategy strategy(context.heuristic, context.dag);
  StillMove still(context.heuristic);
  MoveOutcome outcome = MoveOutcome::Rejected;
  // Outside a phase decideMove returns false and gives no verdict. The pending change is then
  // rolled back, so that the phase opens on the committed x 2.
  context.change({{M::x, 1}});
  EXPECT_FALSE(strategy.decideMove(still, outcome));
  context.dag.rollback();
  openPhase(strategy, 20);
  for (const Case& c : cases) {
    // The rollback at the end of each case brings back x 2 and y 3, so the cases do not build on
    // each other. afterRepair is not called between them, so nothing is counted and the phase
    // stays open for all three.
    context.change(c.move);
    EXPECT_TRUE(strategy.decideMove(still, outcome)) << c.what;
    EXPECT_EQ(outcome, c.expected) << c.what;
    context.dag.rollback();
  }
  // Starts from a different answer, so the check shows that the open phase wrote ChangeAndReload
  // itself.
  PriorityAnswer answer = PriorityAnswer::ChangeOnly;
  EXPECT_TRUE(strategy.decidePriorityChange(2, 0, answer));
  EXPECT_EQ(answer, PriorityAnswer::ChangeAndReload);
}

TEST(RestartStrategyTest, ARunRestartsWhenTheTargetOrTheFeasibilityChanges) {
  RestartContext context;
  RestartStrategy strategy(context.heuristic, context.dag);
  strategy.setRatio(50);
  strategy.setMinIterationsBetweenRestarts(0);
  strategy.startRun();
  // One decision only: with a minimum of 0 and a best at 0, a second one would open a phase. The
  // startIteration that follows finds the same target and keeps the count.
  decide(strategy, 1);
  strategy.startIteration();
  EXPECT_EQ(strategy.runIterations(), 1u);
  // The new target makes the next startIteration begin a run afresh: the count drops to 0 and the
  // best of the run becomes the committed value of f, 5.
  context.heuristic.setTargetObjective(1);
  strategy.startIteration();
  EXPECT_EQ(strategy.runIterations(), 0u);
  EXPECT_EQ(strategy.runBestValue(), 5);
  // At priority 0 decisions are only counted.
  context.dag.setOptimizedPriority(0);
  strategy.startIteration();
  decide(strategy, 100);
  EXPECT_EQ(strategy.runIterations(), 100u);
  EXPECT_FALSE(strategy.isRestarting());
}

TEST(RestartStrategyTest, PrintShowsTheSettingsTheRunAndTheLastPhase) {
  RestartContext context;
  context.heuristic.setTargetObjective(1);  // the float objective
  RestartStrategy strategy(context.heuristic, context.dag);
  openPhase(strategy, 1);
  // While the phase is open, the end of its path is still printed as 0. The run shows 2
  // iterations, since the opening decision is counted too, but the last run shows 1, the count
  // that stood when that decision arrived.
  EXPECT_EQ(printed(strategy),
            "Restarting ratio: 50, min iterations between restarts: 0, restarting size: 1\n"
            "Nb iterations in run: 2, last improvement in run: 0\n"
            "1 restarts with 0 restarting iterations, \n"
            "last run: 1 iterations, while best was obtained at iteration #0\n"
            "last climbing path: 5 --> 0\n");
  context.commit({{M::f, 2.5}});
  // Closes the phase, whose size is 1. The startRun that follows sets the number of phases back to
  // 0, so print falls back to its short form and the next phase is again number 1.
  strategy.afterRepair(MoveOutcome::Improved);
  strategy.startRun();
  EXPECT_EQ(printed(strategy),
            "Restarting ratio: 50, min iterations between restarts: 0, restarting size: 1\n"
            "Nb iterations in run: 0, last improvement in run: 0\n"
            "0 restart\n");
  openPhase(strategy, 1);
  strategy.afterRepair(MoveOutcome::Accepted);
  // Skips the lines on the settings and the current run. Nothing is committed during this phase,
  // so its path starts and ends at 2.5.
  EXPECT_EQ(printed(strategy).substr(printed(strategy).find("1 restarts")),
            "1 restarts with 1 restarting iterations, \n"
            "last run: 1 iterations, while best was obtained at iteration #0\n"
            "last climbing path: 2.5 --> 2.5\n");
}

// An infeasible context: x 10, y 5 violate the sum by 3.
struct InfeasibleContext : SearchContext {
  InfeasibleContext() : SearchContext(M::build()) { commit({{M::x, 10}, {M::y, 5}}); }
};

TEST(FeasRestartStrategyTest, AFeasibleContextIsLeftAlone) {
  RestartContext context;
  FeasRestartStrategy strategy(context.dag);
  strategy.setRatio(50);
  strategy.setMinIterationsBetweenRestarts(0);
  strategy.startRun();
  // With a minimum of 0, two decisions would be enough to open a phase. While the context is
  // feasible they are not even counted, unlike those of RestartStrategy at priority 0.
  decide(strategy, 50);
  EXPECT_EQ(strategy.runIterations(), 0u);
  EXPECT_FALSE(strategy.isRestarting());
}

TEST(FeasRestartStrategyTest, ThePhasesFollowTheViolationMeasure) {
  InfeasibleContext context;
  FeasRestartStrategy strategy(context.dag);
  strategy.setRatio(50);
  strategy.setMinIterationsBetweenRestarts(0);
  strategy.setRestartingSize(1);
  StillMove still(context.heuristic);
  LsTrace trace(3);
  strategy.startRun();
  decide(strategy, 2);
  ASSERT_TRUE(strategy.isRestarting());
  MoveOutcome outcome = MoveOutcome::Rejected;
  // Lowering y to 4 cuts the excess over 12 from 3 to 2, which is an improvement. Raising it to 7
  // makes the excess 5, which the open phase still accepts, although the context gets worse and
  // stays infeasible.
  context.change({{M::y, 4}});
  EXPECT_TRUE(strategy.decideMove(still, outcome));
  EXPECT_EQ(outcome, MoveOutcome::Improved);
  context.dag.rollback();
  context.change({{M::y, 7}});
  EXPECT_TRUE(strategy.decideMove(still, outcome));
  EXPECT_EQ(outcome, MoveOutcome::Accepted);
  context.dag.commit();
  strategy.afterRepair(outcome);
  EXPECT_FALSE(strategy.isRestarting());
  // Both ends of the path read 1, although the excess of the sum grew from 3 to 5: the printed
  // figure does not show by how much the sum is violated.
  EXPECT_EQ(trace.text(), "<ls...> Restarting #1\n<ls...> last feasibility climbing path: (infeas = 1) --> (infeas = 1)\n");
  // A new run keeps the count of phases.
  strategy.startRun();
  EXPECT_EQ(strategy.restartCount(), 1u);
  EXPECT_EQ(printed(strategy),
            "Feasibility Restarting ratio: 50, min iterations between restarts: 0, feasibility restarting size: 1\n"
            "Nb iterations in feasibility run: 0, last improvement in run: 0\n"
            "1 feasibility restarts with 1 restarting iterations, \n"
            "last run: 1 iterations, while best was obtained at iteration #0\n"
            "last feasibility climbing path: (infeas = 1) --> (infeas = 1)\n");
}

TEST(FeasRestartStrategyTest, ABetterMeasureIsTheRunsNewBest) {
  InfeasibleContext context;
  FeasRestartStrategy strategy(context.dag);
  strategy.setRatio(50);
  strategy.setMinIterationsBetweenRestarts(3);
  strategy.startRun();
  // These arrive with 0, 1 and 2 decisions counted, all within the minimum of 3. The improvement
  // after them arrives with 3 counted, still within it, and so becomes the best of the run at
  // position 3.
  decide(strategy, 3);
  context.commit({{M::y, 4}});
  strategy.afterRepair(MoveOutcome::Improved);
  EXPECT_EQ(strategy.lastImprovementInRun(), 3u);
  decide(strategy, 3);  // 3 * 100 / 6 = 50: still no phase
  EXPECT_FALSE(strategy.isRestarting());
  // Arrives with 7 decisions counted: 3 * 100 / 7 is about 42, below the ratio, so the phase
  // opens.
  decide(strategy, 1);
  EXPECT_TRUE(strategy.isRestarting());
  EXPECT_EQ(printed(strategy).substr(0, 44), "Feasibility Restarting ratio: 50, min iterat");
}

// ---- FullRestartStrategy, driven by the loop ----------------------------

// Decisions x in [3, 10], y in [-10, -2], f in [-5, 5] and a boolean b;
// maximize x.
struct FullModel {
  // The indexes follow the order of the rows in build(), so the two must change together. The
  // ranges of x and y leave out 0, so a reset towards 0 has to stop at a bound: 3 for x and -2 for
  // y.
  static constexpr NodeIndex x = 0;
  static constexpr NodeIndex y = 1;
  static constexpr NodeIndex f = 2;
  static constexpr NodeIndex b = 3;
  static constexpr NodeIndex gain = 4;

  static KernelDag build() {
    return buildKernel({{kind::kInteger, kInt, 3, 10},
                        {kind::kInteger, kInt, -10, -2},
                        {kind::kFloat, kFloat, -5, 5},
                        {kind::kBoolean, kBool, 0, 1},
                        {kind::kSum, kInt, -kInf, kInf, {x}}},
                       {{gain, 1}}, 1);
  }
};

// Changes nothing, except once: its `improveAt`-th application raises x.
class RaiseOnceMove final : public Move {
public:
  RaiseOnceMove(Heuristic& heuristic, std::uint64_t improveAt)
      : Move(1, &heuristic.dag(), &heuristic.random(), false), improveAt_(improveAt) {
    name_ = "RaiseOnce";
  }
  bool apply(HeuristicPulsar*) override {
    // Counts before it compares, so the first application is number 1 and an improveAt of 0 never
    // matches. The false result reports that nothing was changed.
    if (++applications_ != improveAt_) return false;
    setValue(FullModel::x, dag().value(FullModel::x) + 1);
    return true;
  }

private:
  std::uint64_t improveAt_;
  std::uint64_t applications_ = 0;
};

class StopAt final : public HeuristicCallback {
public:
  StopAt(Heuristic& heuristic, std::uint64_t last) : heuristic_(heuristic), last_(last) {}
  void onIteration() override {
    if (heuristic_.nbIterations() >= last_) heuristic_.stop();
  }

private:
  Heuristic& heuristic_;
  std::uint64_t last_;
};

// Notes the iterations at which the full restarts happened.
class RestartRecorder final : public HeuristicStrategy {
public:
  RestartRecorder(const Heuristic& heuristic, const FullRestartStrategy& full) : heuristic_(heuristic), full_(full) {}
  void startIteration() override {
    // Compares the counter with the one seen last, so a restart is noted at the first
    // startIteration that finds it raised. Which iteration that is depends on whether the recorder
    // is called before or after the full strategy.
    if (full_.fullRestartCount() != seen_) iterations.push_back(heuristic_.nbIterations());
    seen_ = full_.fullRestartCount();
  }
  std::vector<std::uint64_t> iterations;

private:
  const Heuristic& heuristic_;
  const FullRestartStrategy& full_;
  std::uint32_t seen_ = 0;
};

struct FullRun {
  std::vector<std::uint64_t> restarts;
  bool restartedOnce = false;
  std::vector<double> values;  // x, y, f, b at the end
  std::string printed;
};

FullRun runFullRestarts(std::int32_t level, std::uint64_t period, std::uint64_t improveAt, std::uint64_t last) {
  SearchContext context(FullModel::build());
  // Each value differs from the one a level 2 reset gives, so a reset cannot go unnoticed, and x
  // has room to be raised. updateBestSolution then makes this state the best that the search
  // starts from.
  context.commit({{FullModel::x, 7}, {FullModel::y, -9}, {FullModel::f, 4}, {FullModel::b, 1}});
  context.heuristic.updateBestSolution();
  FullRestartStrategy full(context.heuristic, context.dag, level, period);
  RestartRecorder recorder(context.heuristic, full);
  FeasibilityStrategy feasibility(context.dag);
  CurrentObjectiveStrategy current(context.heuristic, context.dag);
  // The recorder comes directly after the full strategy, so that it can note a restart in the
  // iteration that made it. The heuristic is handed raw pointers to locals, which must stay alive
  // until run() returns.
  for (HeuristicStrategy* s : {static_cast<HeuristicStrategy*>(&full), static_cast<HeuristicStrategy*>(&recorder),
                               static_cast<HeuristicStrategy*>(&feasibility),
                               static_cast<HeuristicStrategy*>(&current)}) {
    context.heuristic.addStrategy(s);
  }
  StopAt stop(context.heuristic, last);
  context.heuristic.addCallback(&stop);
  context.heuristic.pool().add(std::make_unique<RaiseOnceMove>(context.heuristic, improveAt));
  context.heuristic.run();
  FullRun result{recorder.iterations, full.restartedOnce(), {}, printed(full)};
  // Nodes 0 to 3 are the decisions; the sum, node 4, is left out.
  for (NodeIndex node = 0; node < 4; ++node) result.values.push_back(context.dag.value(node));
  return result;
}

TEST(FullRestartStrategyTest, TheFirstRestartWaitsForIterationsSinceTheBest) {
  struct Case {
    std::int32_t level;
    std::uint64_t period;
    std::uint64_t improveAt;  // 0: never
    std::uint64_t last;
    std::vector<std::uint64_t> restarts;
  };
  // A restart falls on a multiple of the period once at least 40000 iterations have passed since
  // the best. With a best at 2500 the wait ends at 42500, and the next multiple of 1000 is 43000;
  // with a period of 700 the first multiple not below 40000 is 58 * 700 = 40600. A level of 0 or a
  // period of 0 turns the restarts off.
  const Case cases[] = {
      {1, 1000, 0, 42500, {40000, 41000, 42000}},
      {1, 1000, 2501, 44500, {43000, 44000}},  // best found at iteration 2500
      {2, 1000, 0, 42500, {40000, 41000, 42000}},
      {1, 700, 0, 42500, {40600, 41300, 42000}},
      {0, 1000, 0, 42500, {}},
      {2, 0, 0, 42500, {}},
  };
  for (const Case& c : cases) {
    const FullRun run = runFullRestarts(c.level, c.period, c.improveAt, c.last);
    EXPECT_EQ(run.restarts, c.restarts) << c.level << " " << c.period << " " << c.improveAt;
  }
}

// Level 1 only empties collections: a scalar model is left as it is.
// Level 2 sends every scalar decision to its value nearest to 0.
TEST(FullRestartStrategyTest, LevelTwoResetsTheScalarDecisions) {
  // Stopping at 40500 leaves room for just the restart at 40000. restartedOnce stays false at
  // level 1, even though that restart is counted and printed.
  const FullRun levelOne = runFullRestarts(1, 1000, 0, 40500);
  EXPECT_FALSE(levelOne.restartedOnce);
  EXPECT_EQ(levelOne.values, (std::vector<double>{7, -9, 4, 1}));
  EXPECT_EQ(levelOne.printed, "1 full restarts\n");
  const FullRun levelTwo = runFullRestarts(2, 1000, 0, 40500);
  EXPECT_TRUE(levelTwo.restartedOnce);
  EXPECT_EQ(levelTwo.values, (std::vector<double>{3, -2, 0, 0}));
  // The search ends long before the wait of 40000 iterations is over, so even level 2 has nothing
  // to report and print takes its other form.
  const FullRun none = runFullRestarts(2, 1000, 0, 500);
  EXPECT_EQ(none.printed, "No full restart\n");
}

TEST(FullRestartStrategyTest, ARestartIsTracedAndThePriorityIsKept) {
  for (const std::int32_t verbosity : {1, 2}) {
    std::string text;
    {
      // The text is copied out before the inner scope ends the trace. The line is written from
      // verbosity 2 on, and once, for the single restart at 40000.
      LsTrace trace(verbosity);
      runFullRestarts(1, 1000, 0, 40500);
      text = trace.text();
    }
    EXPECT_EQ(text, verbosity < 2 ? "" : "<ls...> Fully restarted\n");
  }
  SearchContext context(FullModel::build());
  FullRestartStrategy full(context.heuristic, context.dag, 1, 1000);
  // Asked without any restart having happened, the strategy still decides and replaces ChangeOnly
  // by Keep, where an open phase of RestartStrategy answers ChangeAndReload.
  PriorityAnswer answer = PriorityAnswer::ChangeOnly;
  EXPECT_TRUE(full.decidePriorityChange(1, 0, answer));
  EXPECT_EQ(answer, PriorityAnswer::Keep);
}

}  // namespace
}  // namespace vorlan
