/*
 * Exercises how a solver talks to the outside through registered callbacks. A solve loop polls
 * shouldStop(), which calls the tick callbacks and reports whether a stop was requested, while
 * log() and notifyDualBound() pass their values to separate lists in registration order. Small
 * recorders turn these calls into journal lines or counters that can be compared. Adapters are
 * checked in both directions: from a solver to an outer Stoppable or Traceable, and from an inner
 * engine to the solver wrapping it. Adapters list themselves on construction and leave on
 * destruction, so some tests close an inner scope and then look at the solver again.
 */
#include "nonlinear/solvers/AbstractSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/solvers/SolverCallbacks.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace abstract_solver_test {

// A solver that counts down: every iteration polls for stop, logs a line and
// reports a dual bound; it ends optimal after `iterations` iterations or
// stopped when asked to.
class CountdownSolver final : public AbstractSolver {
public:
  explicit CountdownSolver(int iterations) : AbstractSolver(nullptr, nullptr), iterations_(iterations) {}

  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override {
    for (int k = 0; k < iterations_; ++k) {
      // The poll opens the iteration, so ticks precede the log line and the bound. A stop at k = 2
      // therefore leaves two counted iterations. No poll follows the last iteration: a full run of
      // n iterations polls n times.
      if (shouldStop()) {
        // A stopped run sets the status alone; objective and primalBound keep what the caller's
        // solution held before.
        solution.status = kSolverStatusStopped;
        return;
      }
      log(("iteration " + std::to_string(k)).c_str());
      // Bounds rise by one from -10. With three iterations the last reported bound is -8 and the
      // final objective is -7.
      notifyDualBound(-10.0 + k);
      // The caller may pass no statistics. The counter is added to and not reset, so it equals
      // this run's iterations only if it started at zero.
      if (statistics != nullptr) ++statistics->iterations;
    }
    solution.status = kSolverStatusOptimal;
    solution.objective = solution.primalBound = -10.0 + iterations_;
  }
  // Like resolve(), this repeats the whole countdown and ignores the third argument.
  void solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) override {
    solve(solution, statistics);
  }
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) override {
    solve(solution, statistics);
  }
  std::string name() const override { return "Countdown"; }

private:
  int iterations_;
};

// One object behind every interface; each event is written to a shared
// journal under the object's name.
class JournalCallback final : public AbstractSolverTickCallback,
                              public AbstractSolverNewDualBoundCallback,
                              public AbstractSolverFactoredSolutionCallback,
                              public AbstractSolverDffSolutionCallback,
                              public AbstractSolverIncumbentCallback,
                              public AbstractSolverLoggingCallback,
                              public AbstractSolverSolutionRequestCallback {
public:
  // The journal is held by reference and must outlive the callback. Sharing one journal between
  // several callbacks is what makes their relative order visible.
  JournalCallback(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}

  void onTick() override { journal_.push_back(name_ + " tick"); }
  // The cast to int drops the decimals, giving "bound -9" where std::to_string on the double would
  // give "bound -9.000000".
  void onNewDualBound(double bound) override { journal_.push_back(name_ + " bound " + std::to_string(int(bound))); }
  void onFactoredSolution(std::int32_t count, const double*) override {
    journal_.push_back(name_ + " point " + std::to_string(count));
  }
  void onDffSolution() override { journal_.push_back(name_ + " dff"); }
  double incumbentValue() override { return 1.0; }
  // The extra word "string" marks this overload, so a journal line shows which of the two log()
  // forms was called.
  void log(const std::string& line) override { journal_.push_back(name_ + " log string " + line); }
  void log(const char* line) override { journal_.push_back(name_ + " log " + line); }
  void onSolutionRequest(double, SolutionRequest&) override { journal_.push_back(name_ + " request"); }

private:
  std::string name_;
  std::vector<std::string>& journal_;
};

// Tick and logging only.
class TickAndLog final : public AbstractSolverTickCallback, public AbstractSolverLoggingCallback {
public:
  void onTick() override { ++ticks; }
  void log(const std::string&) override {}
  void log(const char*) override { ++lines; }
  int ticks = 0;
  int lines = 0;
};

// Receives the lines a Traceable hands on.
class TraceJournal final : public Traceable::Callback {
public:
  // Handing the owner to the base class is enough to receive its lines; the tests make no separate
  // registration call.
  TraceJournal(Traceable* owner, std::vector<std::string>& journal) : Traceable::Callback(owner), journal_(journal) {}
  void trace(const std::string& text) override { journal_.push_back("string " + text); }
  void trace(const char* text) override { journal_.push_back(std::string("chars ") + text); }

private:
  std::vector<std::string>& journal_;
};

// Sums the seven lists, so an object counts once per interface it implements and once more for
// each repeated registration.
std::size_t listedCount(const AbstractSolver& s) {
  return s.tickCallbacks().size() + s.newDualBoundCallbacks().size() + s.factoredSolutionCallbacks().size() +
         s.dffSolutionCallbacks().size() + s.incumbentCallbacks().size() + s.loggingCallbacks().size() +
         s.solutionRequestCallbacks().size();
}

// Code 2 has a named constant, yet its text is the same filler that the unassigned codes 6 and
// 65535 get. The text therefore cannot tell a feasible status from an unknown one.
TEST(AbstractSolverTest, StatusNamesFollowTheCodes) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {0, "FAIL"}, {1, "OPT"},           {2, "XXXXXXXXXXX"},  {3, "INCONS"},
      {4, "STOP"}, {5, "PRESOLVE FAILURE"}, {6, "XXXXXXXXXXX"}, {65535, "XXXXXXXXXXX"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(solverStatusName(code), text) << "code " << code;
  EXPECT_EQ(kSolverStatusFail, 0);
  EXPECT_EQ(kSolverStatusOptimal, 1);
  EXPECT_EQ(kSolverStatusFeasible, 2);
  EXPECT_EQ(kSolverStatusInconsistent, 3);
  EXPECT_EQ(kSolverStatusStopped, 4);
  EXPECT_EQ(kSolverStatusPresolveFailure, 5);
}

TEST(AbstractSolverTest, AFreshSolverAndAFreshSolutionHoldTheirDefaults) {
  CountdownSolver solver(1);
  EXPECT_FALSE(solver.shouldStop());
  EXPECT_EQ(solver.verbosity(), 0);
  EXPECT_EQ(solver.model(), nullptr);
  EXPECT_EQ(listedCount(solver), 0u);
  // Two variables, one equality and two inequalities: rowValues gets 1 + 2 = 3 entries, and
  // inequalityDuals gets 2 + 2 * 2 = 6.
  SolverSolution solution(2, 1, 2, {true, true});
  EXPECT_EQ(solution.status, 0);
  // Objective and primal bound start at plus infinity and the dual bound at minus infinity, so an
  // untouched solution claims no finite bound.
  EXPECT_EQ(solution.objective, std::numeric_limits<double>::infinity());
  EXPECT_EQ(solution.primalBound, std::numeric_limits<double>::infinity());
  EXPECT_EQ(solution.dualBound, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(solution.values.size(), 2u);
  EXPECT_EQ(solution.rowValues.size(), 3u);
  EXPECT_EQ(solution.variableStatus, (std::vector<std::uint8_t>{5, 5}));
  EXPECT_EQ(solution.equalityDuals.size(), 1u);
  EXPECT_EQ(solution.inequalityDuals.size(), 2u + 2u * 2u);  // rows, then a (lower, upper) pair per variable
  const SolverRunStatistics statistics;
  EXPECT_TRUE(statistics.solverName.empty());
  EXPECT_EQ(statistics.iterations, 0);
  for (double m : statistics.measures) EXPECT_EQ(m, -1.0);
}

TEST(AbstractSolverTest, AnObjectIsListedUnderEveryInterfaceItImplementsAndRemovedFromAll) {
  CountdownSolver solver(1);
  std::vector<std::string> journal;
  JournalCallback all("all", journal);
  TickAndLog two;
  // `all` implements seven interfaces and `two` implements two, which gives the 9 entries expected
  // below. Removing `two` takes out both of its entries and leaves 7.
  solver.addCallback(&all);
  solver.addCallback(&two);
  EXPECT_EQ(solver.tickCallbacks().size(), 2u);
  EXPECT_EQ(solver.loggingCallbacks().size(), 2u);
  EXPECT_EQ(solver.newDualBoundCallbacks().size(), 1u);
  EXPECT_EQ(listedCount(solver), 9u);
  solver.removeCallback(&two);
  EXPECT_EQ(listedCount(solver), 7u);
  // Each interface is a separate base subobject, and the tick list stores the address of the tick
  // base. The cast selects that same address within `all`.
  EXPECT_EQ(solver.tickCallbacks().front(), static_cast<AbstractSolverTickCallback*>(&all));
  solver.removeCallback(&two);  // no longer listed: nothing happens
  EXPECT_EQ(listedCount(solver), 7u);
  solver.addCallback(&all);  // twice in every list
  EXPECT_EQ(listedCount(solver), 14u);
  // One removal clears the duplicates as well: all 14 entries go, not just the first match in each
  // list.
  solver.removeCallback(&all);
  EXPECT_EQ(listedCount(solver), 0u);
}

TEST(AbstractSolverTest, CallbacksAreCalledInRegistrationOrder) {
  CountdownSolver solver(2);
  std::vector<std::string> journal;
  JournalCallback a("a", journal);
  JournalCallback b("b", journal);
  JournalCallback c("c", journal);
  solver.addCallback(&b);
  solver.addCallback(&a);
  solver.addCallback(&c);
  // Removing and adding again moves `a` to the end: the order goes from b, a, c to b, c and then
  // b, c, a. This differs from both the alphabetical and the first registration order.
  solver.removeCallback(&a);
  solver.addCallback(&a);
  SolverSolution solution(0, 0, 0, {});
  solver.solve(solution, nullptr);
  // One event is delivered to all three callbacks before the solver raises the next, so the
  // journal is grouped by event and not by callback.
  const std::vector<std::string> expected = {
      "b tick", "c tick", "a tick", "b log iteration 0", "c log iteration 0", "a log iteration 0",
      "b bound -10", "c bound -10", "a bound -10",
      "b tick", "c tick", "a tick", "b log iteration 1", "c log iteration 1", "a log iteration 1",
      "b bound -9", "c bound -9", "a bound -9",
  };
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_EQ(solverStatusName(solution.status), std::string("OPT"));
}

TEST(SolverTickLimitCallbackTest, LimitThreeStopsAtTheFourthTickAndTheRequestStays) {
  CountdownSolver solver(10);
  Stoppable owner;
  SolverRunStatistics statistics;
  SolverSolution solution(0, 0, 0, {});
  {
    // The count must exceed the limit: ticks 1 to 3 pass and tick 4 is the first above 3. The
    // inner scope ends the adapter's life, which must also take it off the solver's tick list.
    SolverTickLimitCallback limit(&solver, &owner, 3);
    for (int tick = 1; tick <= 3; ++tick) EXPECT_FALSE(solver.shouldStop()) << "tick " << tick;
    EXPECT_TRUE(solver.shouldStop());
    EXPECT_EQ(limit.tickCount(), 4);
  }
  EXPECT_TRUE(solver.tickCallbacks().empty());
  EXPECT_TRUE(solver.shouldStop());  // nothing clears it
  // The earlier request is stored in the solver and outlives the adapter that made it. The run
  // therefore ends at its first poll, before any iteration is counted.
  solver.solve(solution, &statistics);
  EXPECT_EQ(solution.status, kSolverStatusStopped);
  EXPECT_EQ(solverStatusName(solution.status), std::string("STOP"));
  EXPECT_EQ(statistics.iterations, 0);
}

TEST(SolverTickLimitCallbackTest, WithoutAStoppableItNeitherCountsNorStops) {
  CountdownSolver solver(10);
  // A limit of 0 would stop at the first tick if ticks were counted. With a null Stoppable, five
  // polls leave the count at 0.
  SolverTickLimitCallback limit(&solver, nullptr, 0);
  for (int tick = 0; tick < 5; ++tick) EXPECT_FALSE(solver.shouldStop());
  EXPECT_EQ(limit.tickCount(), 0);
}

TEST(SolverTickLimitCallbackTest, TheStoppableAloneCanStop) {
  CountdownSolver solver(10);
  Stoppable owner;
  SolverTickLimitCallback limit(&solver, &owner, 100);
  EXPECT_FALSE(solver.shouldStop());
  owner.requestStop();
  // The limit of 100 is far away, so this stop comes from the owner. The tick that discovers it is
  // still counted, hence 2.
  EXPECT_TRUE(solver.shouldStop());
  EXPECT_EQ(limit.tickCount(), 2);
}

TEST(SolverStoppingCallbackTest, AStopOfTheRunningObjectEndsTheRun) {
  CountdownSolver solver(5);
  Stoppable runner;
  // The predicate increments before comparing, so polls 1 and 2 continue and poll 3 stops. That
  // third poll happens at k = 2, before the counter moves, so two iterations are recorded.
  int polls = 0;
  // The runner itself is stopped by its caller's predicate after two polls.
  StopCallback<void> caller(&runner, [&polls] { return ++polls > 2; });
  // Links the chain: a solver tick asks the runner, the runner asks its caller's predicate, and a
  // positive answer comes back as a stop of the solver.
  SolverStoppingCallback stopping(&solver, &runner);
  SolverRunStatistics statistics;
  SolverSolution solution(0, 0, 0, {});
  solver.solve(solution, &statistics);
  EXPECT_EQ(solution.status, kSolverStatusStopped);
  EXPECT_EQ(statistics.iterations, 2);
}

TEST(SolverStoppingCallbackTest, WithoutAStoppableItNeverStops) {
  CountdownSolver solver(3);
  SolverStoppingCallback none(&solver, nullptr);
  SolverSolution solution(0, 0, 0, {});
  solver.solve(solution, nullptr);
  EXPECT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_EQ(solution.objective, -7.0);
}

TEST(SolverStoppingCallbackTest, AnInnerObjectPollsItsSolverWrapperThroughTicks) {
  CountdownSolver wrapper(1);
  TickAndLog ticks;
  wrapper.addCallback(&ticks);
  Stoppable engine;
  // The link runs the other way here: the engine's checkStop() polls the wrapper, whose own tick
  // callbacks then fire. An inner loop thus keeps the outer callbacks ticking.
  StopCallback<CountdownSolver> link(&engine, &wrapper);
  EXPECT_FALSE(engine.checkStop());
  EXPECT_EQ(ticks.ticks, 1);
  wrapper.requestStop();
  // A stop already requested does not skip the callbacks; this poll still raises the tick count to
  // 2.
  EXPECT_TRUE(engine.checkStop());
  EXPECT_EQ(ticks.ticks, 2);
  wrapper.removeCallback(&ticks);
}

TEST(SolverLoggingCallbackTest, SolverLinesReachTheTraceableCallbacksInOrderAndInTheirForm) {
  CountdownSolver solver(2);
  Traceable runner;
  std::vector<std::string> journal;
  TraceJournal first(&runner, journal);
  TraceJournal second(&runner, journal);
  {
    // The runner's trace level is never set, yet lines get through: this adapter forwards at the
    // default level.
    SolverLoggingCallback logging(&solver, &runner);
    SolverSolution solution(0, 0, 0, {});
    solver.solve(solution, nullptr);
    static_cast<AbstractSolverLoggingCallback&>(logging).log(std::string("as string"));
  }
  // Two iteration lines and one direct string, each received by both trace callbacks, make six
  // entries. Character and string forms stay distinct on the way.
  EXPECT_EQ(journal, (std::vector<std::string>{"chars iteration 0", "chars iteration 0", "chars iteration 1",
                                               "chars iteration 1", "string as string", "string as string"}));
  EXPECT_TRUE(solver.loggingCallbacks().empty());
  SolverLoggingCallback dropped(&solver, nullptr);
  solver.log("nowhere");
  EXPECT_EQ(journal.size(), 6u);
}

TEST(SolverWrapperLoggingCallbackTest, EngineLinesReachTheWrapperLoggingCallbacks) {
  CountdownSolver wrapper(1);
  std::vector<std::string> journal;
  JournalCallback a("a", journal);
  JournalCallback b("b", journal);
  wrapper.addCallback(&a);
  wrapper.addCallback(&b);
  Traceable engine;
  {
    // Carries lines from the engine's trace to the logging callbacks of the wrapper, for as long
    // as the inner scope lasts.
    NLPIpmLoggingCallback toWrapper(&engine, &wrapper);
    engine.trace(std::string("string line"));
    engine.trace("chars line");
  }
  engine.trace("after the run");  // the callback is gone
  SLEQPLoggingCallback noSolver(&engine, nullptr);
  engine.trace("dropped");
  // Both forms arrive through the const char* overload. The first entry reads "a log string line"
  // because the text itself is "string line"; the std::string overload would have written "a log
  // string string line".
  EXPECT_EQ(journal, (std::vector<std::string>{"a log string line", "b log string line", "a log chars line",
                                               "b log chars line"}));
}

}  // namespace abstract_solver_test
}  // namespace vorlan
