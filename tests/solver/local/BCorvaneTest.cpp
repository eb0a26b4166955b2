/*
 * Exercises a solver from construction through closing, running, stopping and reopening, and
 * compares its state, statistics, callbacks and log text with exact values. Small hand-written
 * tasks take the place of real searches, so each test decides what is published and when control
 * is given up. In the timed test the solver owns a task group, the group runs a scripted task, and
 * at each yield the monitors get to act on a fake clock and trigger callbacks that read the
 * solver's statistics. Tasks and monitors that take the solver are built after it and work on that
 * same instance.
 */
#include "solver/local/BCorvane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/FakeClock.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/DecisionTestModel.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/messaging/MessageBus.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/tasks/NlpTask.h"
#include "solver/SolveTestSupport.h"
#include "solver/tasks/SolverTask.h"
#include "solver/SolverTaskTestSupport.h"
#include "solver/SolverTestSupport.h"
#include "solver/actions/StatsAction.h"
#include "solver/tasks/Task.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/monitors/DisplayMonitor.h"
#include "solver/monitors/LimitMonitors.h"
#include "solver/monitors/TickMonitors.h"

namespace vorlan {

// A declaration is enough because the type serves here just as a template argument when a message
// type id is formed.
class BSolutionDescriptor;

namespace b_corvane_test {

// A solver task that only publishes statistics.
class CountingTask final : public NlpTask {
public:
  // One name, "nbMoves", is also a counter of the solver, while "lsOwnCounter" is not. That lets a
  // test tell which source answers a lookup. The second name is given no value and is expected to
  // read as 0.
  CountingTask(BCorvane& solver, std::int64_t moves) : NlpTask(solver, solver.messageBus()), stats_(nullptr) {
    stats_.addStatistic("nbMoves");
    stats_.setLlong("nbMoves", moves);
    stats_.addStatistic("lsOwnCounter");
  }
  void run() override {}
  void stop() override {}
  void receiveInitialSolution(BSolution&) override {}
  void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
  void publishSolution() override {}
  BAttributes& statistics() override { return stats_; }

private:
  BMapAttributes stats_;
};

// A task whose search is the test's script; counts its stop requests.
class ScriptTask final : public Task {
public:
  explicit ScriptTask(std::function<void(ScriptTask&)> script) : script_(std::move(script)) {}
  // The script receives the task itself so that it can yield and look at the stop count while it
  // is running.
  void run() override { script_(*this); }
  void stop() override { ++stops; }

  // Atomic so that a stop request may arrive on another thread than the one running the script.
  std::atomic<int> stops{0};

private:
  std::function<void(ScriptTask&)> script_;
};

// Unlike the counting task, it does not override statistics(), so it is the case of a task with
// nothing of its own to publish.
class SilentTask final : public SolverTask {
public:
  explicit SilentTask(BCorvane& solver) : SolverTask(solver, solver.messageBus()) {}
  void run() override {}
  void stop() override {}
  void receiveInitialSolution(BSolution&) override {}
  void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
  void publishSolution() override {}
};

TEST(BCorvaneTest, ANewSolverHasEverythingASolveNeedsButTheSolveObjects) {
  BCorvane solver;
  EXPECT_EQ(solver.state(), VnState::Modeling);
  EXPECT_EQ(solver.model().expressionCount(), 0u);
  EXPECT_FALSE(solver.model().closed());
  EXPECT_EQ(solver.statistics(), &solver.stats());
  EXPECT_EQ(solver.stats().getOwner(), &solver);
  EXPECT_EQ(solver.parameters().getOwner(), &solver);
  EXPECT_EQ(solver.taskGroup(), nullptr);
  EXPECT_TRUE(solver.tasks().empty());
  EXPECT_TRUE(solver.monitors().empty());
  EXPECT_EQ(solver.warningsShare(), 10u);
  EXPECT_EQ(solver.messageBus().clientCount(), 0u);

  // The vectors are compared element by element, so the order in which the reducers are registered
  // is checked as well as their number.
  const std::vector<std::uint32_t> expected = {
      messageTypeId<BPrimalBounds>(), messageTypeId<BDualBounds>(),
      messageTypeId<SelfDestruct<BSolutionDescriptor>>(), messageTypeId<Request<BPrimalBounds>>(),
      messageTypeId<PublishedPrimalBounds>()};
  std::vector<std::uint32_t> reducers;
  for (const auto& r : solver.messageBus().reducers()) reducers.push_back(r->typeId());
  EXPECT_EQ(reducers, expected);
}

TEST(BCorvaneTest, TheSolverWorksOnACopyOfTheGivenModel) {
  DecisionTestModel t;
  t.objective(ExprType::Int, ObjectiveDirection::Minimize);
  BCorvane solver(nullptr, &t.model);
  EXPECT_EQ(solver.model().expressionCount(), t.model.expressionCount());
  // Equal expression counts would also hold for a shared model; the differing addresses show that
  // the solver has its own.
  EXPECT_NE(&solver.model(), &t.model);
  EXPECT_EQ(solver.model().objectives().size(), 1u);
}

TEST(BCorvaneTest, DefaultParametersComeFromTheConfiguration) {
  BCorvane solver(configFromText("[DEFAULT_PARAMETERS]\nnbThreads = 3\n"));
  EXPECT_EQ(solver.parameters().getInt("nbThreads"), 3);
}

TEST(BCorvaneTest, StatisticsBeforeAnySolveAreZero) {
  BCorvane solver;
  EXPECT_EQ(solver.stats().getInt("runningTime"), 0);
  EXPECT_EQ(solver.stats().getLlong("nbMoves"), 0);
  EXPECT_EQ(solver.stats().getDouble("percentAcceptedMoves"), 0.0);
}

// A solver whose model, one minimised integer decision, is closed.
class ClosedSolver {
public:
  // withObjective() runs while the solver's constructor arguments are evaluated, so the objective
  // is already in the source when the copy is made. An objective added in the constructor body
  // would come too late. Closing waits for the body because it needs the finished solver.
  ClosedSolver() : solver(nullptr, &withObjective(source_)) { solvetest::closeWithoutPresolve(solver); }

private:
  // Static because it runs before the solver member exists; it touches nothing but its argument,
  // which is already constructed. The returned reference stays valid as long as that argument
  // does.
  static const BModel& withObjective(DecisionTestModel& t) {
    t.objective(ExprType::Int, ObjectiveDirection::Minimize);
    return t.model;
  }

  DecisionTestModel source_;  // before the solver, which copies it

public:
  BCorvane solver;
};

TEST(BCorvaneTest, StatisticsReachTheTasksThatPublishThem) {
  ClosedSolver closed;
  BCorvane& solver = closed.solver;
  // The task without statistics goes first, so the lookup has to get past it to find
  // "lsOwnCounter" in the second task.
  solver.tasks().push_back(std::make_unique<SilentTask>(solver));
  solver.tasks().push_back(std::make_unique<CountingTask>(solver, 5));
  EXPECT_TRUE(solver.stats().isDefined("lsOwnCounter"));
  EXPECT_EQ(solver.stats().getLlong("lsOwnCounter"), 0);
  // A counter's name is answered by the solver's own counter.
  EXPECT_EQ(solver.stats().getLlong("nbMoves"), 0);
}

TEST(BCorvaneTest, StopWithoutATaskGroupDoesNothing) {
  BCorvane solver;
  EXPECT_NO_THROW(solver.stop());
  EXPECT_EQ(solver.state(), VnState::Modeling);
}

TEST(BCorvaneTest, StopRaisesTheStopFlagOfTheTaskGroup) {
  BCorvane solver;
  solver.installTaskGroup(std::make_unique<TaskGroup>(1, SchedulerKind::TickSlices, 0));
  ASSERT_NE(solver.taskGroup(), nullptr);
  EXPECT_FALSE(solver.taskGroup()->stopRequested());
  solver.stop();
  EXPECT_TRUE(solver.taskGroup()->stopRequested());
  EXPECT_EQ(solver.stats().getInt("runningTime"), 0);  // the group never ran
}

// What a host sees of a solve's time: TIME_TICKED and DISPLAY callbacks
// reading the statistic "runningTime", the progress lines and the time
// limit, all of one clock: the group's. The run starts mid-second; each
// whole second of that clock counts once it has fully passed.
TEST(BCorvaneTest, TicksDisplaysLimitAndRunningTimeFollowTheGroupClock) {
  using std::chrono::microseconds;
  // The defaulted comparison is what lets whole vectors of records be compared in one expectation.
  struct Record {
    VnCallbackType type;
    std::int32_t runningTime;
    bool operator==(const Record&) const = default;
  };
  struct Recorder {
    // A static function, since the callback is registered as a function with an untyped data
    // pointer. The cast is valid only if that pointer is the address of a vector of Record, as in
    // both registrations below.
    static void record(BSolver* solver, VnCallbackType type, void* data) {
      static_cast<std::vector<Record>*>(data)->push_back({type, solver->statistics()->getInt("runningTime")});
    }
  };
  // Declared before the solver, so it is destroyed after the solver and the group that reads time
  // from it.
  test::FakeClock clock;
  // The offset separates time since the start from whole seconds of the clock's own reading. At
  // 999'999 after the start the clock reads 1'249'999, already past its first second, yet the
  // running time must still be 0.
  const microseconds runStart(250'000);
  clock.set(runStart);
  BCorvane solver;
  RecordingWriter log;
  solver.setLogWriter(&RecordingWriter::write, &log, static_cast<std::int32_t>(ColourMode::None));
  std::vector<Record> records;
  solver.addCallback(VnCallbackType::TimeTicked, &Recorder::record, &records);
  solver.addCallback(VnCallbackType::Display, &Recorder::record, &records);
  solver.installTaskGroup(std::make_unique<TaskGroup>(1, SchedulerKind::TickSlices, 10, clock.source()));
  TaskGroup& group = *solver.taskGroup();
  TimeLimitMonitor limit(3);
  TimeTickMonitor ticks(solver);
  DisplayMonitor display(solver);
  // Each pair brackets a boundary: one microsecond before a full second, then exactly on it.
  // Rounding up, or counting a second late, would change one of the values.
  const std::vector<microseconds> times = {microseconds(999'999),   microseconds(1'000'000), microseconds(1'999'999),
                                           microseconds(2'000'000), microseconds(2'999'999), microseconds(3'000'000)};
  std::vector<std::int32_t> runningTimes;  // read by the task after each time
  std::vector<bool> stopped;
  ScriptTask task([&](ScriptTask& self) {
    for (const microseconds sinceStart : times) {
      clock.set(runStart + sinceStart);
      // The yield must come between setting the clock and reading the results, because it gives
      // the group its chance to run the monitors at the new time.
      self.yield();
      runningTimes.push_back(solver.stats().getInt("runningTime"));
      stopped.push_back(self.stops > 0);
    }
  });
  // The task and the monitors are locals handed over by name, so they have to stay alive until
  // runGroup() returns.
  group.addTask(task);
  group.addMonitor(limit);
  group.addMonitor(ticks);
  group.addMonitor(display);
  runGroup(group);

  EXPECT_EQ(runningTimes, (std::vector<std::int32_t>{0, 1, 1, 2, 2, 3}));
  // With a limit of 3, the task has seen no stop at 2'999'999 and has seen one at 3'000'000.
  EXPECT_EQ(stopped, (std::vector<bool>{false, false, false, false, false, true}));
  using Type = VnCallbackType;
  // Six clock settings give four ticks, as a second already reported is not reported again. Second
  // 0 has a tick but no display. Where both occur, the tick comes first, which is also the order
  // in which the monitors were added.
  const std::vector<Record> expected = {{Type::TimeTicked, 0}, {Type::TimeTicked, 1}, {Type::Display, 1},
                                        {Type::TimeTicked, 2}, {Type::Display, 2},    {Type::TimeTicked, 3},
                                        {Type::Display, 3}};
  EXPECT_EQ(records, expected);
  EXPECT_EQ(log.joined(), "[  1 sec,       0 itr]: \n[  2 sec,       0 itr]: \n[  3 sec,       0 itr]: \n");
  // The clock moves on to nine seconds after the start, but the statistic keeps the value it had
  // when the run ended.
  clock.set(runStart + microseconds(9'000'000));
  EXPECT_EQ(solver.stats().getInt("runningTime"), 3);  // the run is over
}

TEST(BCorvaneTest, OpenDeletesTheSolveObjectsAndReturnsToModeling) {
  ClosedSolver closed;
  BCorvane& solver = closed.solver;
  solver.installTaskGroup(std::make_unique<TaskGroup>(1, SchedulerKind::TickSlices, 0));
  // The task group, the task and the bus client are there so that the empty checks after open()
  // prove a removal.
  solver.tasks().push_back(std::make_unique<CountingTask>(solver, 1));
  solver.messageBus().addClient();
  // The value 12 differs from the task's 1, so the final check cannot be met by the task's
  // statistic.
  solver.stats().raiseCounter("nbMoves", 12);

  solver.open();

  EXPECT_EQ(solver.state(), VnState::Modeling);
  EXPECT_EQ(solver.taskGroup(), nullptr);
  EXPECT_TRUE(solver.tasks().empty());
  EXPECT_EQ(solver.messageBus().clientCount(), 0u);
  // The bus is back to its starting set of five reducers, not left empty.
  EXPECT_EQ(solver.messageBus().reducers().size(), 5u);
  EXPECT_EQ(solver.stats().getLlong("nbMoves"), 12);  // statistics stay
  EXPECT_NO_THROW(solver.stop());
}

TEST(BCorvaneTest, TheOperationsOfLaterStagesRefuseRatherThanPretend) {
  BCorvane solver;
  // Neither "iisLevel" nor a search factory is set here, in contrast to the last test. The refusal
  // must also leave the state as it was.
  EXPECT_THROW(solver.computeInconsistency(), std::logic_error);
  EXPECT_EQ(solver.state(), VnState::Modeling);
}

// A search that runs until it is stopped, then reports cause 4. It gives up
// after a minute so that a lost stop fails the test instead of hanging it.
// The stop flag belongs to the test: the solver destroys the search when the
// computation ends.
class StopAwaitingSearch final : public InconsistencyCalculator {
public:
  // Both references must outlive the search: the result is written through one and the stop is
  // reported through the other.
  StopAwaitingSearch(std::vector<std::int32_t>& core, std::atomic<bool>& stopped) : core_(core), stopped_(stopped) {}
  void run() override {
    // Starts the time that elapsedSeconds() measures in the loop condition below.
    markStart();
    while (!stopped_.load() && elapsedSeconds() < 60) yield();
    // Reached after a timeout too, so the result alone does not show that the stop arrived; the
    // test checks the flag for that.
    core_.assign({4});
  }
  void stop() override { stopped_.store(true); }
  void display() override {}

private:
  std::vector<std::int32_t>& core_;
  std::atomic<bool>& stopped_;
};

// A stop that comes before the fast search's group runs (here while the
// search is created) is handed to the group once its worker starts; the
// search ends with the set it holds, not called irreducible.
TEST(BCorvaneTest, AStopBeforeTheFastSearchRunsStillEndsIt) {
  BCorvane solver;
  RecordingWriter log;
  solver.setLogWriter(&RecordingWriter::write, &log, 0);
  solver.parameters().setInt("iisLevel", 1);
  bool created = false;
  std::atomic<bool> stopped{false};
  // Must be in place before the computation starts. The lambda refers to locals declared above it,
  // which therefore outlive it.
  ScopedInconsistencySearchFactory factory(
      [&](BModel&, std::vector<std::int32_t>& core) -> std::unique_ptr<InconsistencyCalculator> {
        // At this moment the search object does not exist yet, so the request has to be remembered
        // and delivered later.
        solver.stop();
        created = true;
        return std::make_unique<StopAwaitingSearch>(core, stopped);
      });

  solver.computeInconsistency();

  // If the factory was never called, the checks below would say nothing about this search, so the
  // test ends here.
  ASSERT_TRUE(created);
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(solver.inconsistency().expressions, std::vector<std::int32_t>{4});
  const std::string text = log.joined();
  // Both messages are matched as one string, so no other line may come between them. The count of
  // 1 is the single cause 4.
  EXPECT_NE(text.find("Computing inconsistency core...\nStop asked : inconsistency set has 1 causes.\n"),
            std::string::npos)
      << text;
  // Stopped, so no deeper analysis follows.
  EXPECT_EQ(text.find("Switching to deeper inconsistency analysis"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorlan
